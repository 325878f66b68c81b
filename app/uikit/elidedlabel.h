// A one-line label for a text of any length in a place of fixed width (a
// status bar): where its space is too narrow the text is cut with an
// ellipsis at its end, and the whole text is always its tooltip. text()
// answers the whole text.
#pragma once

#include <QLabel>
#include <QString>

namespace cvl::uikit {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  /// Sets the whole text and the tooltip.
  void SetText(const QString& text);
  /// The text as it is shown in the label's present width.
  QString ShownText() const;

  /// As narrow as the ellipsis: the layout may give it less than its text.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace cvl::uikit
