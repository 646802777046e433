// Reading the first worksheet of a workbook file through the spreadsheet converter.
#pragma once

#include "platform/sheet/worksheet.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane {

// A workbook that cannot be read. The message is for the user: it names the file and says why.
class SheetError : public std::runtime_error {
public:
    explicit SheetError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

struct SheetReadOptions {
    // The converter is stopped, and the read fails, when the read runs longer than this.
    int timeLimitMs = 300'000;
    // Called about every 50 ms while the converter runs, on the calling thread (a progress
    // window may process events here). Returning false stops the converter: the read then
    // gives nullopt.
    std::function<bool()> keepWaiting;
};

// The first worksheet of an .xls, .xlsx or .ods file (the first by position, whichever sheet
// was active): every cell from A1 to the last used cell with its displayed text, as the sheet
// shows it once every column is wide enough for its contents. Nothing of the file changes.
//
// The converter ssconvert (Gnumeric) is looked up on PATH and runs headless in a temporary
// folder of its own, with the file name passed as an argument; the folder and everything in it
// is removed before the call returns, however it ends. A missing converter, a file that cannot
// be read, a password-protected or damaged workbook, a converter that fails or runs past the time
// limit: SheetError. nullopt only when keepWaiting stopped the read.
std::optional<Worksheet> readFirstWorksheet(const QString& fileName,
                                            const SheetReadOptions& options = {});

} // namespace corvane
