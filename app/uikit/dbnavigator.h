// A navigator over a dataset: buttons for the first, prior, next and last
// record and to refresh, enabled by where the dataset stands.
#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "components/framework/dblinks.h"

class QAbstractButton;

namespace cvl::uikit {

enum class TNavigateBtn { nbFirst = 0, nbPrior = 1, nbNext = 2, nbLast = 3, nbRefresh = 4 };

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(db::TDataSource* source);
  QAbstractButton* Button(TNavigateBtn button) const;
  /// What a click of button does; errors go to the application's handler.
  void BtnClick(TNavigateBtn button);

 private:
  class TLink;
  void UpdateButtons();

  std::unique_ptr<TLink> FLink;
  std::array<QAbstractButton*, 5> FButtons{};
};

}  // namespace cvl::uikit
