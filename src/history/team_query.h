// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's questions answered from a team's database (TTeamQuery), and those of a
// console's own file with its operator's name in each record (TOwnRecordsQuery): the file
// keeps no name, for all its records are of the operator of that console.
#pragma once

#include <memory>
#include <string>

#include "history/history_query.h"

class TTeamStore;

class TTeamQuery final : public THistoryQuery, public TPlayerQuery {
 public:
  // Connects as TTeamStore does; when that fails Usable() is false and Error() says why.
  TTeamQuery(const std::string& conninfo, const std::string& password);
  ~TTeamQuery() override;

  bool Usable() const override;
  const std::string& Error() const;
  // Whether the database answers now (a lost connection makes it unusable).
  bool Reachable();
  std::int64_t AuditCount() override;
  std::vector<std::string> Profiles() override;
  std::vector<std::string> Operators() override;
  std::unique_ptr<THistoryRows> SearchActions(const THistoryFilter& filter) override;
  std::unique_ptr<THistoryRows> SearchPlayers(const THistoryFilter& filter) override;
  TPlayerDetails Details(const std::string& key, int most) override;

 private:
  std::unique_ptr<TTeamStore> FStore;
};

class TOwnRecordsQuery final : public THistoryQuery {
 public:
  TOwnRecordsQuery(THistoryQuery& file, std::string operatorName)
      : FFile(file), FOperator(std::move(operatorName)) {}
  bool Usable() const override { return FFile.Usable(); }
  std::int64_t AuditCount() override { return FFile.AuditCount(); }
  std::vector<std::string> Profiles() override { return FFile.Profiles(); }
  std::vector<std::string> Operators() override;
  // Another operator's records: none.
  std::unique_ptr<THistoryRows> SearchActions(const THistoryFilter& filter) override;

 private:
  THistoryQuery& FFile;
  std::string FOperator;
};
