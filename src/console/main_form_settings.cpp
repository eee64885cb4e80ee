// Settings and appearance of the main window: the start-up and close sequences, the font of
// the text log and player list, the window size and the split between list and log.
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "app_error.h"
#include "color_memo.h"
#include "key_store.h"
#include "main_form.h"
#include "prompt.h"
#include "tcolor.h"

TConfig& TMainForm::Config() { return FOwnConfig; }

TModSettings& TMainForm::ModSettings() { return FOwnModSettings; }

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShowQueued) return;
  FShowQueued = true;
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // The sequence may open dialogs: it runs once the window is up.
  QTimer::singleShot(0, this, [this] { RunGuarded([this] { FormShow(); }); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!FClosed) {
    FClosed = true;
    RunGuarded([this] { FormClose(); });
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::FormShow() {
  KeepConnected = false;
  UpdateUserList = false;
  ReconnectTried = false;
  FFontChanged = false;
  Execute(DoDisable);
  ClearConsole(false, true, true);
  const std::string notice = TKeyStore::TakeStartupNotice();
  if (!notice.empty()) Prompt().Notice(QString::fromLatin1(notice));
  LoadSettings();
  LoadFontSettings();
  LoadWindowSize(Config());
  ApplyWindowSize(Config().WindowWidth, Config().WindowHeight);
  // The player list starts at its designed height; the text log takes the rest.
  const QList<int> sizes = Splitter->sizes();
  if (sizes.size() == 2)
    Splitter->setSizes({kListDesignHeight, std::max(0, sizes[0] + sizes[1] - kListDesignHeight)});
  ListPanelResize();
  Started = true;
  if (OnStarted) OnStarted();
}

void TMainForm::LoadSettings() {
  // A tree of another layout is set aside by the check, so the loaders find an empty store.
  CheckVersion();
  LoadDns(Config());
  const bool noProfile = LoadModSettings(ModSettings());
  const bool colourMissing = LoadLcdColors(Config());
  if (noProfile || colourMissing) {
    // First run: the setup dialog takes over once it is part of the program.
    return;
  }
  ResetConsole(true, true, false, false);
}

void TMainForm::FormClose() {
  if (!Started) return;
  SaveLastMod(ModCB->currentIndex());
  if (FFontChanged && Prompt().Confirm("Would you like to Save new Font ?"))
    SaveFont(CurrentFont());
  if (height() != Config().WindowHeight || width() != Config().WindowWidth) {
    if (Prompt().Confirm("Would you like to Save new Window Size ?"))
      SaveWindowSize(width(), height());
  }
}

void TMainForm::DoSetupExecute() {}

void TMainForm::SaveSettings() {
  WriteVersion();
  SaveModSettings(ModSettings());
  SaveFont(CurrentFont());
  SaveLcdColors(Config());
  SaveDns(Config());
}

// --- font ---------------------------------------------------------------------------------

namespace {
// The typeface the stored default names is rarely installed: a sans face of about its width
// stands in for it, the desktop's own sans face when none of these is there.
void SubstituteMissingFace(const QString& family) {
  if (QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty()) return;
  QStringList stand;
  for (const char* face :
       {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "Helvetica", "Arial"})
    if (QFontDatabase::hasFamily(face)) stand << face;
  stand << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont::insertSubstitutions(family, stand);
}
}  // namespace

QFont TMainForm::FontFromSettings(const TFontSettings& Font) {
  const QString family = QString::fromLatin1(Font.Name);
  SubstituteMissingFace(family);
  QFont f(family);
  // The stored height is the character height in pixels, negative by convention.
  const int pixels = std::abs(Font.Height);
  if (pixels > 0) f.setPixelSize(pixels);
  if (Font.Pitch == 2) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  } else if (Font.Pitch == 1) {
    f.setFixedPitch(false);
  }
  f.setBold(Font.fsBold);
  f.setItalic(Font.fsItalic);
  f.setUnderline(Font.fsUnderline);
  f.setStrikeOut(Font.fsStrikeOut);
  return f;
}

TFontSettings TMainForm::SettingsFromFont(const QFont& Font, const TFontSettings& Base, int ppi) {
  TFontSettings s = Base;  // character set and colour have no counterpart in QFont
  s.Name = Font.family().toLatin1().toStdString();
  s.ppi = ppi > 0 ? ppi : 96;
  if (Font.pixelSize() > 0)
    s.Height = -Font.pixelSize();
  else
    s.Height = -static_cast<int>(std::lround(Font.pointSizeF() * s.ppi / 72.0));
  s.Pitch = Font.fixedPitch() ? 2 : Base.Pitch;
  s.fsBold = Font.bold();
  s.fsItalic = Font.italic();
  s.fsUnderline = Font.underline();
  s.fsStrikeOut = Font.strikeOut();
  return s;
}

void TMainForm::LoadFontSettings() {
  TFontSettings font;
  font.ppi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  LoadFont(font);
  ApplyFont(font);
}

void TMainForm::ApplyFont(const TFontSettings& Font) {
  FFont = Font;
  const QFont f = FontFromSettings(Font);
  for (QWidget* w : {static_cast<QWidget*>(TextMemo), static_cast<QWidget*>(UserListView)}) {
    w->setFont(f);
    QPalette p = w->palette();
    const QColor c = TColorToQColor(Font.Color);
    p.setColor(QPalette::Text, c.isValid() ? c : QGuiApplication::palette().color(QPalette::Text));
    w->setPalette(p);
    w->update();
  }
}

TFontSettings TMainForm::CurrentFont() const { return FFont; }

void TMainForm::DoSelectFontExecute() {
  const std::optional<QFont> chosen = Prompt().ChooseFont(FontFromSettings(FFont));
  if (!chosen) return;
  FFontChanged = true;
  ApplyFont(SettingsFromFont(*chosen, FFont, FFont.ppi));
}

// --- window size and panes ------------------------------------------------------------------

void TMainForm::ApplyWindowSize(int Width, int Height) {
  resize(Width, height());
  resize(width(), Height);
  SplitterMinSize = ListPanel->contentsRect().height() / 4;
}

void TMainForm::DoResetSizeExecute() { resize(kDesignWidth, kDesignHeight); }

TPaneLayout TMainForm::PaneLayout(int ClientHeight, int ListHeight, int SplitterHeight) {
  TPaneLayout out;
  out.MinPane = ClientHeight / 4;
  out.ListHeight = ListHeight;
  if (out.ListHeight < out.MinPane) out.ListHeight = out.MinPane;
  const int memoHeight = ClientHeight - SplitterHeight - out.ListHeight;
  if (memoHeight < out.MinPane) out.ListHeight = 3 * out.MinPane;
  return out;
}

void TMainForm::ListPanelResize() {
  if (!Splitter || !ListPanel) return;
  const int client = ListPanel->contentsRect().height();
  const QList<int> sizes = Splitter->sizes();
  if (client <= 0 || sizes.size() != 2) return;
  const TPaneLayout layout = PaneLayout(client, sizes[0], Splitter->handleWidth());
  SplitterMinSize = layout.MinPane;
  if (layout.ListHeight != sizes[0]) {
    const int total = sizes[0] + sizes[1];
    Splitter->setSizes({layout.ListHeight, std::max(0, total - layout.ListHeight)});
  }
}

void TMainForm::EnforceSplitterMin() {
  // Dragging the splitter stops a quarter of the list panel short of either edge.
  const QList<int> sizes = Splitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total < 2 * SplitterMinSize) return;
  int list = std::clamp(sizes[0], SplitterMinSize, total - SplitterMinSize);
  if (list != sizes[0]) Splitter->setSizes({list, total - list});
}
