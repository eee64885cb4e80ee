// SPDX-License-Identifier: GPL-3.0-or-later
// TStatusPanel: the panel across the top of the main window. The MOD list to connect with, the
// lamps of the authorisation level, of the connection and of the server's access, the LCDs of
// the server's name, address, port, vote state and player counts, and the server-time
// countdown that the window's status bar shows.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/hlds.h"

class QComboBox;
class QLabel;
class TLCDLabel;
class TLed;

class TStatusPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TStatusPanel(QWidget* parent = nullptr);

  // The MOD profiles to connect to; the window fills it and follows the operator's choice.
  QComboBox* ModList() const { return ModCB; }

  // What a daemon record puts on the panel: an INIT the server's name, address, port, its
  // access and its player limit (the level lamps go dark until ShowAuthLevel); an UPDATE the
  // access, the vote state and the server time; a STATUS the access and the server time.
  void ShowServer(TMsgType MsgType, const TServer& Server);
  void ShowVote(TVoteState Vote);
  void ShowAuthLevel(TAuthLevel Level);
  void ShowConnected(bool Up);
  void ShowPlayerCount(std::int32_t Count);

  // The lamps as before any connection: only "denied" lit.
  void ResetLeds();
  // The LCDs take the stored colours; blank, they show "not Connected" and nothing else.
  void ResetLcds(bool Blank, std::int32_t Border, std::int32_t BackGround, std::int32_t PixelOn,
                 std::int32_t PixelOff);

  // The server time the countdown runs from, in seconds (0: no countdown).
  void SetServerTime(std::int32_t Seconds) { TimeCounter = Seconds; }
  std::int32_t ServerTime() const { return TimeCounter; }
  // One tick of the window's 100 ms timer: the countdown text, which changes once in ten
  // ticks; nothing while there is no server time.
  std::optional<QString> CountdownStep();

  static QString FormatCountdown(std::int32_t Seconds);
  static QString FormatTwoCells(std::int32_t Value);  // "%2u"

 private:
  // The tests' way to the controls (tests/common/status_panel_access.h).
  friend class TStatusPanelAccess;

  std::vector<TLCDLabel*> StatusLcds() const;

  QLabel* ConnectToLabel = nullptr;
  QLabel* AuthorizedLabel = nullptr;
  QLabel* ConnStateLabel = nullptr;
  QComboBox* ModCB = nullptr;
  TLed* LEDdenied = nullptr;
  TLed* LEDUser = nullptr;
  TLed* LEDAdmin = nullptr;
  TLed* LEDConnect = nullptr;
  TLed* LEDUp = nullptr;
  TLCDLabel* LCDName = nullptr;
  TLCDLabel* LCDConn = nullptr;
  TLCDLabel* LCDIp = nullptr;
  TLCDLabel* LCDPort = nullptr;
  TLCDLabel* LCDVote = nullptr;
  TLCDLabel* LCDMaxUser = nullptr;

  std::int32_t TimeCounter = 0;
  std::int32_t TickCounter = 0;
  // The countdown text and the seconds it shows.
  std::int32_t FCountdownSeconds = -1;
  QString FCountdownText;
};
