/*
 * Draws a label's text shortened to the current width while QLabel keeps the whole string. The cut
 * text is not stored: each paint computes it from contentsRect, so a resize needs no extra work.
 * Changing the text through SetText, not setText, keeps the tooltip in step.
 */
#include "app/uikit/elidedlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace cvl::uikit {

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  SetText(text);
}

void TElidedLabel::SetText(const QString& text) {
  setText(text);
  setToolTip(text);
}

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TElidedLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  const QMargins margins = contentsMargins();
  const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
  return {std::min(whole.width(), ellipsis + margins.left() + margins.right()), whole.height()};
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
  // Calls QFrame's painting and skips QLabel's, which would draw the whole text beneath the
  // shortened one.
  QFrame::paintEvent(event);
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), ShownText(), foregroundRole());
}

}  // namespace cvl::uikit
