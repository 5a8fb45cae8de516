// Text that a widget cuts short: every shown label and button under a window whose text needs
// more room than the widget gives it, measured with the widget's own (style-sheet) font.
#pragma once

#include <QStringList>

class QWidget;

namespace nubilo::test {

// One line per widget whose text does not fit: "<object path> \"<text>\" needs W px, has R px".
// The room of a label is its contents rectangle less its margin and indent and less what a later
// sibling covers of it on the side its text stands; a button's is its style's contents rectangle.
// Word-wrapped labels are measured by height instead of width.
QStringList CutTexts(QWidget* window);

// One line per shown scroll area whose vertical scroll bar keeps the platform's own look (its thickness is
// the style's default) instead of the dark pages' style sheet.
QStringList UnstyledScrollBars(QWidget* window);

}  // namespace nubilo::test
