// The one error the report engine raises (a file that cannot be read or a template fault), and
// the end of work the user cancelled.
#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// `line` is the template line the fault stands on (1 for the first), 0 when no line applies
// (a file that cannot be opened). what() is the display text in UTF-8.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message, int line = 0)
        : std::runtime_error(display(message, line).toStdString()), message_(message), line_(line)
    {
    }
    QString message() const { return message_; }
    int line() const { return line_; }
    QString text() const { return display(message_, line_); }

private:
    static QString display(const QString& message, int line)
    {
        return line > 0 ? QStringLiteral("模板第 %1 行：%2").arg(line).arg(message) : message;
    }
    QString message_;
    int line_;
};

// Long report work (laying out, printing, writing a PDF) stopped because the user pressed 取消.
// Nothing is shown for it; no file is left behind.
class ReportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "report work cancelled"; }
};

} // namespace corvane
