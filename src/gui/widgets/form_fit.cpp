/*
 * Lowers a form's font size step by step, measuring the captions of all its descendants against
 * their widgets' widths at each size.
 */
#include "gui/widgets/form_fit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace vantrel {
namespace {

bool caption_fits(const QWidget* w, const QFontMetrics& m) {
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->wordWrap() || label->text().isEmpty()) return true;
    return m.horizontalAdvance(label->text()) <= label->contentsRect().width();
  }
  if (auto* check = qobject_cast<const QCheckBox*>(w)) {
    const QStyle* s = check->style();
    // The indicator and its gap take part of the width, so the caption gets only the rest.
    int box = s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
              s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check);
    return m.horizontalAdvance(check->text()) + box <= check->width();
  }
  if (auto* button = qobject_cast<const QPushButton*>(w))
    return m.horizontalAdvance(button->text()) + 4 <= button->width();
  return true;
}

bool all_fit(const QWidget* form, const QFont& font) {
  const QFontMetrics m(font);
  for (const QWidget* w : form->findChildren<QWidget*>())
    if (!w->testAttribute(Qt::WA_SetFont) && !caption_fits(w, m)) return false;
  return true;
}

}  // namespace

void fit_font(QWidget* form) {
  QFont font = form->font();
  if (font.pointSizeF() <= 0) return;  // a font sized in pixels: leave it
  // From 8.2 points it tries 7.7, 7.2 and then 7, where the maximum stops it. At 7 the loop ends
  // even if a caption is still too wide.
  while (font.pointSizeF() > 7 && !all_fit(form, font))
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 0.5));
  form->setFont(font);
}

}  // namespace vantrel
