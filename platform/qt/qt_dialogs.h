// File dialogs and the modal dialogs built from the program's templates.
#pragma once

#include <string>

#include "platform/platform.h"

class QWidget;

// The toolkit's file dialog with the request's filters in their order; the chosen name and
// filter position come back in the request. False when cancelled.
bool RunFileDialog(QWidget* owner, FileDialogRequest& request, bool save);

// Builds the dialog of `resourceName` from its template and runs it with `procedure`
// until the procedure ends it. A name without a template gives IDCANCEL.
int RunTemplateDialog(QWidget* owner, const std::string& resourceName, const DialogProcedure& procedure);
