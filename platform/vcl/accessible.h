#pragma once
// What assistive technology is told about controls whose Qt widget would say the wrong thing:
// a tool bar separator is drawn by a QToolButton but is a separator, with no name and
// nothing to press; a form is a window and a tool bar a tool bar, not fillers.
class QWidget;

namespace vcl {

// Installs the form library's accessibility factory (once; later calls do nothing).
void InstallAccessibleFactory();

// Drops the interface cached for w, so the next query asks the factories again (after a
// change of what w is, such as a tool button becoming a separator).
void ResetAccessibleInterface(QWidget* w);

}  // namespace vcl
