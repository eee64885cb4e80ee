// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/focus_frame.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Lies over the whole widget, lets the mouse through and paints only the frame.
class TFocusFrame : public QWidget {
 public:
  explicit TFocusFrame(QWidget* watched) : QWidget(watched), FWatched(watched) {
    setObjectName("FocusFrame");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    watched->installEventFilter(this);
    Follow();
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == FWatched) {
      switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::ChildAdded:  // stays above the widget's own children
          Follow();
          break;
        default:
          break;
      }
    }
    return QWidget::eventFilter(object, event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int width = 2;
    // The text colour: the highlight colour stands out too little from a grey frame.
    p.setPen(QPen(palette().color(QPalette::WindowText), width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
  }

 private:
  void Follow() {
    setGeometry(FWatched->rect());
    setVisible(FWatched->hasFocus());
    raise();
  }

  QWidget* FWatched;
};

}  // namespace

void AddFocusFrame(QWidget* widget) { new TFocusFrame(widget); }
