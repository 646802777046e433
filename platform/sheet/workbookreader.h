// Reading the first worksheet of a workbook file through the spreadsheet converter.
#pragma once

#include "platform/sheet/widesheet.h"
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
    // The largest first worksheet read; a bigger one is refused before it is exported.
    SheetBounds bounds{};
    // Limits of the converter's own process: its address space, the size of what it writes (any
    // file, and the workbook's XML form it hands over; past it, it is stopped and the read
    // fails), and its processor time.
    qint64 memoryLimitBytes = qint64(2) << 30;
    qint64 outputLimitBytes = qint64(128) << 20;
    int cpuLimitSeconds = 300;
};

// The first worksheet of an .xls, .xlsx or .ods file (the first by position, whichever sheet
// was active): every cell from A1 to the last used cell with its displayed text, as the sheet
// shows it once every column is wide enough for its contents. Nothing of the file changes.
//
// The converter ssconvert (Gnumeric) is looked up on PATH and runs headless in a temporary
// folder of its own, with the file name passed as an argument and the limits of `options` on its
// process; it is killed when the thread that started it ends (the host dies). The folder and
// everything in it is removed before the call returns, however it ends; folders that an earlier,
// killed read left behind are removed once they are a day old. The converter writes the workbook
// in its XML form; the texts that need no formatting are read from it, and the converter exports
// the rest, each distinct value and style once, as CSV with the displayed text.
//
// A missing converter, a file that cannot be read, one whose content is not the kind of workbook
// its name says (.xls, .xlsx, .ods), a password-protected or damaged workbook, a first worksheet
// beyond `options.bounds`, a converter that fails, passes one of its limits or runs past the time
// limit: SheetError. nullopt only when keepWaiting stopped the read.
std::optional<Worksheet> readFirstWorksheet(const QString& fileName,
                                            const SheetReadOptions& options = {});

} // namespace corvane
