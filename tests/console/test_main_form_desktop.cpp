// The main window as the desktop sees it: its icon, which is the drawing that the desktop
// entry names, in every size, on the window and its dialogs.
#include <QIcon>
#include <QImage>

#include "console/kick_dlg.h"
#include "main_form_fixture.h"
#include "widgets/app_icon.h"

using namespace console_test;

TEST_F(MainFormTest, WindowAndDialogsShowTheProgramIcon) {
  WriteStore({Profile("valve", 27015, "")});
  OpenForm();
  const QIcon icon = Form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    // The very picture that is installed beside the desktop entry.
    const QString rendered =
        QStringLiteral(BRINDLECAST_ICON_DIR "/%1x%1/org.velmarch.Brindlecast.png").arg(size);
    const QImage want = QImage(rendered).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(want.isNull()) << rendered.toStdString();
    const QImage got = icon.pixmap(QSize(size, size), 1.0)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
  ASSERT_NE(Form->Dialogs.KickDlg, nullptr);
  EXPECT_EQ(Form->Dialogs.KickDlg->windowIcon().cacheKey(), icon.cacheKey());
}
