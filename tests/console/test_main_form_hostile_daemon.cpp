// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window against daemons that misbehave: bad lines without end, a daemon that
// goes away while a box is open, connections dropped again and again, lines too long to
// keep, and bursts still arriving when the operator ends the connection. Boxes are the real
// message boxes, answered from a watch on the event loop.
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/led.h"

using namespace console_test;

namespace {

// A daemon of the test's own: it greets every console with an INIT that grants
// administration (the name counts the connections) and sends what the test asks for.
class TPeer : public QObject {
 public:
  TPeer() {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        ++Accepted;
        Client = socket;
        socket->write("{type INIT} {name Peer " + QByteArray::number(Accepted) +
                      "} {ip 127.0.0.1} {port 27015} {max 8} {up 1} {auth 2}\r\n");
      }
    });
    FServer.listen(QHostAddress::LocalHost, 0);
  }
  quint16 Port() const { return FServer.serverPort(); }
  void Send(const QByteArray& bytes) {
    if (Client) Client->write(bytes);
  }
  // The daemon goes away.
  void Drop() {
    if (Client) Client->disconnectFromHost();
  }
  int Accepted = 0;
  QPointer<QTcpSocket> Client;

 private:
  QTcpServer FServer;
};

QList<QMessageBox*> OpenBoxes() {
  QList<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
  return boxes;
}

// Every button inside a box, by its text without access keys, sorted.
QStringList ButtonTexts(const QMessageBox* box) {
  QStringList texts;
  for (const QAbstractButton* b : box->findChildren<QAbstractButton*>())
    if (b->isVisible()) texts << b->text().remove('&');
  texts.sort();
  return texts;
}

void Click(QMessageBox* box, QMessageBox::StandardButton which) {
  if (QAbstractButton* b = box->button(which)) b->click();
}

// Looks at the open boxes every few milliseconds (also inside their own loops) and hands
// them to a function of the test; counts the most that were open at once.
class TBoxWatch {
 public:
  explicit TBoxWatch(std::function<void(const QList<QMessageBox*>&)> look)
      : FLook(std::move(look)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const QList<QMessageBox*> boxes = OpenBoxes();
      MostOpen = std::max(MostOpen, static_cast<int>(boxes.size()));
      FLook(boxes);
    });
    FTimer.start(5);
  }
  int MostOpen = 0;

 private:
  std::function<void(const QList<QMessageBox*>&)> FLook;
  QTimer FTimer;
};

// Lets every event posted so far run, a number of times over: lines that the link still
// meant to hand out would arrive within these turns.
void LetTheLoopTurn(int turns = 20) {
  for (int i = 0; i < turns; ++i) {
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    WaitFor([&done] { return done; });
  }
}

// The ways in which the operator ends a connection: File > Disconnect, File > Reset
// Connection, another MOD (the window's second profile).
struct TEndingWay {
  const char* Way;
  std::function<void(TTestMainForm&)> End;
};
std::vector<TEndingWay> EndingWays() {
  return {
      {"Disconnect", [](TTestMainForm& f) { f.Act().Execute(f.Act().DoDisconnect); }},
      {"Reset Connection", [](TTestMainForm& f) { f.Act().Execute(f.Act().DoResetConnection); }},
      {"another MOD",
       [](TTestMainForm& f) {
         f.ModCB->setCurrentIndex(1);
         emit f.ModCB->activated(1);
       }},
  };
}

class HostileDaemonTest : public MainFormTest {
 protected:
  // The window connected to the test's own daemon, with real message boxes from now on.
  void OpenWithPeer() {
    WriteStore({Profile("valve", Peer.Port(), kAdminSecret)});
    OpenForm();
    ConnectAndWaitForInit();
    SetPrompt(nullptr);
  }
  void TearDown() override {
    SetPrompt(&Answers);
    MainFormTest::TearDown();
  }
  TPeer Peer;
};

}  // namespace

// A daemon sending bad lines without end (each with another number, so none is dropped as a
// repeat): one error box at a time; the lines behind it are decoded; when it closes, one box
// shows the latest error and how many more came.
TEST_F(HostileDaemonTest, BadLinesWithoutEndOpenOneErrorBoxAtATime) {
  OpenWithPeer();
  int sent = 0;
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    ++sent;
    const QByteArray n = QByteArray::number(sent);
    Peer.Send("{type STATUS} {up x" + n + "}\r\n{type STATUS} {up 1} {time " + n + "}\r\n");
  });
  int phase = 0, sentWhenOpened = 0;
  QStringList texts;
  TBoxWatch watch([&](const QList<QMessageBox*>& boxes) {
    if (boxes.size() > 1) phase = 3;  // nested boxes: close them all, the test has failed
    for (QMessageBox* box : boxes) {
      if (phase == 0) {
        texts << box->text();
        sentWhenOpened = sent;
        phase = 1;
      } else if (phase == 1 && sent >= sentWhenOpened + 40 &&
                 Form->StatusPanel->ServerTime() >= sentWhenOpened + 30) {
        Click(box, QMessageBox::Ok);
        phase = 2;
      } else if (phase == 2) {
        texts << box->text();
        feed.stop();
        Click(box, QMessageBox::Ok);
        phase = 3;
      } else if (phase == 3) {
        feed.stop();
        Click(box, QMessageBox::Ok);
      }
    }
  });
  feed.start(3);
  ASSERT_TRUE(WaitFor([&] { return phase == 3; }, 60000));
  ASSERT_TRUE(WaitFor([] { return OpenBoxes().isEmpty(); }));
  EXPECT_EQ(watch.MostOpen, 1);
  ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts[0].startsWith("'x")) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].endsWith("' is not a valid integer value"));
  EXPECT_TRUE(texts[1].contains(QRegularExpression(
      "^'x\\d+' is not a valid integer value\n\\.\\.\\. and \\d+ more errors of the same kind$")))
      << texts[1].toStdString();
}

// The daemon goes away while an error box is open: the save question is a box of its own,
// over the window, and each box shows its own buttons only.
TEST_F(HostileDaemonTest, AQuestionOverAnErrorBoxIsABoxOfItsOwn) {
  OpenWithPeer();
  Form->TextMemo->AppendBytes("a line the operator may want to keep");
  QMessageBox *error = nullptr, *question = nullptr;
  QStringList errorButtons, questionButtons;
  QString questionText;
  QWidget* questionParent = nullptr;
  bool done = false;
  TBoxWatch watch([&](const QList<QMessageBox*>& boxes) {
    if (done) {
      for (QMessageBox* box : boxes) box->done(0);
      return;
    }
    for (QMessageBox* box : boxes) {
      if (box->icon() == QMessageBox::Critical && !error) {
        error = box;
        Peer.Drop();
      } else if (box->icon() == QMessageBox::Question && !question) {
        question = box;
      }
    }
    if (!error || !question) return;
    errorButtons = ButtonTexts(error);
    questionButtons = ButtonTexts(question);
    questionText = question->text();
    questionParent = question->parentWidget();
    done = true;
    Click(question, QMessageBox::No);
    Click(error, QMessageBox::Ok);
  });
  Peer.Send("{type STATUS} {up x}\r\n");
  ASSERT_TRUE(WaitFor([&] { return done; }, 30000));
  ASSERT_TRUE(WaitFor([] { return OpenBoxes().isEmpty(); }));
  EXPECT_EQ(errorButtons, QStringList{"OK"});
  EXPECT_EQ(questionButtons, (QStringList{"No", "Yes"}));
  EXPECT_EQ(questionText, "Would you like to Save all Text from Server to File ?");
  EXPECT_NE(questionParent, static_cast<QWidget*>(error));
  EXPECT_EQ(watch.MostOpen, 2);
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
}

// The connection is lost, reopened and lost again while the save question is open: no second
// question; the text stays until the open question is answered, and is cleared then.
TEST_F(HostileDaemonTest, OneSaveQuestionAtATime) {
  OpenWithPeer();
  Form->TextMemo->AppendBytes("text of the first connection");
  int phase = 0, questions = 0;
  int linesWhileOpen = -1;
  TBoxWatch watch([&](const QList<QMessageBox*>& boxes) {
    if (boxes.size() > 1) {  // a second question: answer them all, the test has failed
      for (QMessageBox* box : boxes) Click(box, QMessageBox::No);
      phase = 3;
      return;
    }
    if (boxes.isEmpty()) return;
    QMessageBox* box = boxes.first();
    if (phase == 0) {
      ++questions;
      // The timer's automatic reconnection runs behind the question.
      Tick();
      phase = 1;
    } else if (phase == 1 && Form->Status().PanelText(0) == "Connected to Peer 2") {
      Peer.Send("{type TEXT} {data {text of the second connection}}\r\n");
      Peer.Drop();
      phase = 2;
    } else if (phase == 2 && !Form->Hlds->Active() &&
               Form->Status().PanelText(0) == "Not Connected") {
      linesWhileOpen = Form->TextMemo->LineCount();
      Click(box, QMessageBox::No);
      phase = 3;
    }
  });
  Peer.Drop();
  ASSERT_TRUE(WaitFor([&] { return phase == 3; }, 30000));
  ASSERT_TRUE(WaitFor([] { return OpenBoxes().isEmpty(); }));
  EXPECT_EQ(watch.MostOpen, 1);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Peer.Accepted, 2);
  // The first connection's text was still there for the open question.
  EXPECT_GE(linesWhileOpen, 1);
  EXPECT_EQ(Form->TextMemo->LineCount(), 0);
  EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
}

// A line far longer than any the daemon should send is dropped, and the operator is told
// so, with its size, on the status bar and in the log; the lines behind it are decoded.
TEST_F(HostileDaemonTest, ALineTooLongToKeepIsToldOnTheStatusBarAndInTheLog) {
  OpenWithPeer();
  const QByteArray huge(static_cast<qsizetype>(3 * THLSock::MaxLineLength), 'x');
  Peer.Send("{type TEXT} {data {" + huge + "}}\r\n{type STATUS} {up 1} {time 77}\r\n");
  ASSERT_TRUE(WaitFor([this] { return Form->StatusPanel->ServerTime() == 77; }, 30000));
  const QString notice = QString::fromStdString(THLSock::LineDroppedText());
  EXPECT_TRUE(notice.contains("1048576")) << notice.toStdString();
  EXPECT_EQ(Form->Status().PanelText(0), notice);
  ASSERT_EQ(Form->TextMemo->LineCount(), 1);
  EXPECT_EQ(Form->TextMemo->Line(0), notice);
  EXPECT_LE(Form->Hlds->LastLine.size(), THLSock::MaxLineLength);
}

// A burst of text is still being handed out when the operator ends the connection (File >
// Disconnect, File > Reset Connection, another MOD): the log is cleared and stays clear.
TEST_F(MainFormTest, NothingOfAnEndedConnectionReachesTheClearedLog) {
  const std::vector<TEndingWay> ways = EndingWays();
  StartSim({"--flood-burst", "100000"});
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Way);
    WriteStore(
        {Profile("valve", Sim->Port(), kAdminSecret), Profile("tfc", Sim->Port(), kAdminSecret)});
    OpenForm();
    ConnectAndWaitForInit();
    Run(Form->Act().DoGetText);
    ASSERT_TRUE(WaitFor(
        [this] {
          return Form->TextMemo->LineCount() > 0 &&
                 Form->Hlds->Transport().PendingLineCount() > 1000;
        },
        30000));
    RunGuarded([&] { way.End(*Form); });
    EXPECT_FALSE(Form->Hlds->Connected());
    EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
    LetTheLoopTurn();
    EXPECT_EQ(Form->TextMemo->LineCount(), 0);
    EXPECT_EQ(Form->Hlds->Transport().PendingLineCount(), 0u);
    EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
  }
}

// The operator ends the connection (File > Disconnect, File > Reset Connection, another MOD)
// while a burst that the console has read is still being handed out: every line of it is in
// the log before the clearing question, so that the save offer's file holds all of it, in
// order, and the log is cleared after the answer. No box opens for the lines handed out then.
TEST_F(HostileDaemonTest, EveryLineReadBeforeTheOperatorEndsTheConnectionIsSaved) {
  const std::vector<TEndingWay> ways = EndingWays();
  constexpr int count = 200000;
  QByteArray burst;
  for (int i = 0; i < count; ++i)
    burst += "{type TEXT} {data {line " + QByteArray::number(i) + "}}\r\n";
  // A line of another kind that fails to decode, and an SB line, among the last ones.
  burst += "{type STATUS} {up x}\r\n{type SB} {data {{sb 1} {tx {the end}}}}\r\n";
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Way);
    WriteStore(
        {Profile("valve", Peer.Port(), kAdminSecret), Profile("tfc", Peer.Port(), kAdminSecret)});
    OpenForm();
    ConnectAndWaitForInit();
    const int before = Form->TextMemo->LineCount();
    QTemporaryDir dir;
    const QString file = dir.filePath("server.log");
    Answers.Log.clear();
    Answers.ConfirmAnswers = {true};
    Answers.FileAnswers = {file};
    // Looked at between the turns in which the lines are handed out: once all of the burst
    // is read (the link holds what it has not handed out) and much of it still waits, the
    // operator ends the connection.
    bool ended = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const int waiting = static_cast<int>(Form->Hlds->Transport().PendingLineCount());
      // Every text line and the SB line read (in the log or waiting; the bad STATUS line
      // before the SB line leaves no line in the log once handed out), and some still
      // waiting: under a loaded machine the last bytes may come late, when the window has
      // handed out nearly all before them.
      if (Form->TextMemo->LineCount() - before + waiting < count + 1 || waiting < 1) return;
      watch.stop();
      RunGuarded([&] { way.End(*Form); });
      ended = true;
    });
    watch.start(0);
    // Until the operator ends the connection the lines are handed out at no more than about
    // 100,000 a second, so that some still wait when all of the burst is read, however the
    // machine's load shares its time between reading and handing out.
    int handedOut = 0;
    QObject::connect(Form->Hlds, &THlds::TextReceived, &watch, [&] {
      if (!ended && ++handedOut % 100 == 0) QThread::msleep(1);
    });
    Peer.Send(burst);
    ASSERT_TRUE(WaitFor([&] { return ended; }, 60000));
    EXPECT_FALSE(Form->Hlds->Connected());
    LetTheLoopTurn();
    EXPECT_EQ(Answers.Log.first(),
              "confirm: Would you like to Save all Text from Server to File ?");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    ASSERT_EQ(lines.size(), before + count + 2);  // the last line break ends the last line
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(lines[before + i], "line " + QByteArray::number(i) + "\r");
    EXPECT_EQ(lines[before + count], "SB: the end\r");
    EXPECT_EQ(Form->TextMemo->LineCount(), 0);
    EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
    Form.reset();
  }
}
