// What the recording sibling (recordingsibling.cpp) left of its last call, for the test to read.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace corvane::test {

// CORVANE_TEST_SIBLING_SEEN as key -> value.
inline QHash<QString, QString> siblingSeen()
{
    QHash<QString, QString> values;
    for (const QString& pair : qEnvironmentVariable("CORVANE_TEST_SIBLING_SEEN").split(u';')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0)
            values.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return values;
}

// A pointer as the sibling writes it.
inline QString siblingAddress(const void* p)
{
    return QString::number(reinterpret_cast<quintptr>(p));
}

} // namespace corvane::test
