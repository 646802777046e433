// TForm_cktb: posting the sheet in the host database (确认调拨).
#include "transfer/cktb.h"

#include "data/callcontext.h"
#include "data/stockposting.h"
#include "data/transfersheet.h"
#include "transfer/postinglog.h"
#include "transfer/postingtexts.h"
#include "transfer/reentryguard.h"

#include "platform/text/countedtext.h"

#include <optional>

namespace corvane {
void TForm_cktb::Button2Click()
{
    // A click that reaches the button while this posting's message box is open does nothing.
    const ReentryGuard guard(postingBusy_);
    if (!guard)
        return;
    // A quantity still in the editor is committed and checked before anything is read.
    commitQuantityEditor();
    if (postSheet(callContext().HostConnection))
        emptySheet();
}

// All lines in one transaction on the host connection: every line is posted, or after the first
// failure none is. A failure that is raised rather than reported (the transaction cannot begin,
// the commit fails) is shown and ends the posting the same way. A line whose numbers single
// precision cannot hold refuses the posting before anything is begun.
bool TForm_cktb::postSheet(Connection* host)
{
    QString refusal;
    const QList<TShanPin_info> lines = readTransferLines(*EduStringGrid1, refusal);
    std::optional<TransactionGuard> transaction;
    bool success = false;
    PostingLog log(QStringLiteral("仓库调拨"), textToQString(callContext().CurrentUser.UserName), lines);
    if (!refusal.isEmpty()) {
        showMessage(refusal);
    } else {
        const bool ran = guarded([&] {
            if (!host)
                throw DbError(QStringLiteral("数据库连接没有打开"));
            transaction.emplace(*host);
            success = PostTransferLines(*host, lines,
                                        textToQString(callContext().CurrentUser.UserName));
            if (success)
                transaction->commit();
        });
        success = ran && success;
    }
    if (!success) {
        // Shown while the transaction still holds the posting's locks; the rollback follows
        // once the message is closed.
        showMessage(kPostingFailed, QString());
        transaction.reset();
        log.finish(PostingLog::Failed);
        return false;
    }
    log.finish(PostingLog::Posted);
    showMessage(kPostingDone, kDefaultTitle);
    return true;
}

} // namespace corvane
