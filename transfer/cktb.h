// The transfer form TForm_cktb: the design of cktb.ui and the handlers of the transfer sheet.
#pragma once

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/guarded.h"
#include "platform/db/query.h"
#include "platform/report/reportruntime.h"
#include "platform/sys/messages.h"
#include "transfer/tspinfo.h"
#include "platform/ui/stringgrid.h"
#include "ui_cktb.h"

#include <QChar>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QKeyEvent;
class QMenu;
class QTimer;

namespace corvane {

class QueryModel;

// The library's working window. Created with the call context complete (host and settings
// connections, current user): creation loads both warehouse lists from the host connection and
// sets up the empty sheet. As designed it is in warehouse mode; setCrossDatabaseMode switches
// it. The components of the design are public members under their own names (ComboBox1,
// EduStringGrid1, Panel9, ...), as are the handlers. No handler lets an exception out: what is
// raised is shown through the message service at its edge. GUI thread only.
class TForm_cktb : public QDialog, public Ui::Form_cktb {
    Q_OBJECT
public:
    explicit TForm_cktb(QWidget* parent = nullptr);
    ~TForm_cktb() override;

    // Caption "跨数据库商品调拨", the account-set bar shown, the warehouse and barcode bars hidden.
    void setCrossDatabaseMode();

    // Appends a line: writes the (caption, value) pairs in their order into the blank entry
    // row, which gets its row number as 序号, then adds a new blank entry row below it.
    void appendSheetLine(const QList<QPair<QString, QString>>& cells);
    // How 当前库存 of a picked stock row is shown: with two decimals, or as the stored text.
    enum class StockShown { Formatted, Stored };
    // Calls the goods picker with `connection` as its host connection and `source` as its scope,
    // and appends a line for each stock row it hands back, in name order.
    void pickStockRows(Connection& connection, const QString& source, const QString& destination,
                       StockShown stock);
    // Deletes every line from the last up to row 1, leaving the caption row and one blank
    // entry row.
    void emptySheet();
    // Commits a value still open in the quantity editor, as leaving the editor does.
    void commitQuantityEditor();

    // Handlers of the sheet and the form.
    void FormCreate();
    void FormResize();
    // Closing the window with lines on the sheet asks first; CanClose false keeps it open.
    void FormCloseQuery(bool& CanClose);
    void EduStringGrid1GetCellFormat(int ACol, int ARow, StringGrid::CellFormat& format);
    void EduStringGrid1SelectCell(int ACol, int ARow);
    void EduStringGrid1Click();
    // Key is the typed character; a handler that discards it sets it to the null character.
    void Edit1KeyPress(QChar& Key);
    void Edit1Exit();
    void Button3Click();
    // The drop-down boxes take no typing: ComboBox1's handlers serve ComboBox1, 3, 4, 5 and 6.
    void ComboBox1KeyDown(int& Key);
    void ComboBox1KeyPress(QChar& Key);
    void ComboBox2KeyDown(int& Key);
    void ComboBox2KeyPress(QChar& Key);

    // Posting of the sheet in the host database.
    void Button2Click();

    // Goods selection through the goods picker plug-in (cktb_picker.cpp).
    void Button1Click();

    // 数据导入 of the sheet's context menu: lines from a workbook (cktb_import.cpp). The
    // handler asks for the file in the open-file dialog and imports it with importWorkbook.
    void PopupMenu1ImportClick();
    void importWorkbook(const QString& fileName);

    // The barcode bar and the goods search popup (cktb_barcode.cpp). Edit3Enter and Edit3Exit
    // serve the search box Edit3 and the quantity box Edit5, named by `box`.
    void RunGoodsSearch(const QString& warehouse, const QString& text);
    void Edit3KeyPress(QChar& Key);
    void Edit3KeyUp(int Key);
    void Edit3Enter(QLineEdit* box);
    void Edit3Exit(QLineEdit* box);
    void Edit5KeyPress(QChar& Key);
    void Timer1Timer();
    void Button11Click();
    void Button10Click();
    void DBGrid1KeyPress(QChar& Key);
    void DBGrid1KeyUp(const QKeyEvent& Key);
    void DBGrid1DblClick();
    void clerr();

    // The account-set bar (cktb_accountset.cpp): the connect buttons of the source and the
    // destination account set, and the choice of another account set on either side.
    void Button4Click();
    void Button5Click();
    void ComboBox3Select();
    void ComboBox4Select();

    // The account-set bar's goods selection from the source account set and the posting across
    // the two account sets (cktb_cross.cpp).
    void Button6Click();
    void Button8Click();

    // Slip printing (cktb_print.cpp): the print menu of 打印单据 at the cursor, the slip's
    // preview and template design, and the hidden 打印调拨单 through the print-setup window.
    void Button9Click();
    void PopupMenu2PreviewClick();
    void PopupMenu2DesignClick();
    void PopupMenu1PrintSlipClick();
    // The slip number of a moment: year, month, day, hour, then the second before the minute.
    static QString SlipNumber(const QDateTime& at);
    // The local time slip numbers are made from (tests set another).
    std::function<QDateTime()> SlipClock = &QDateTime::currentDateTime;
    TSP_info SP_info;                   // the current pick
    QueryModel* DBGrid1Model = nullptr; // ADOQuery1's rows, shown by DBGrid1

    // Non-visual components.
    QMenu* PopupMenu1;              // the sheet's context menu
    QAction* PopupMenu1PrintSlip;   // 打印调拨单 (not visible)
    QAction* PopupMenu1Import;      // 数据导入
    QMenu* PopupMenu2;              // the print menu of Button9
    QAction* PopupMenu2Preview;     // 打印预览
    QAction* PopupMenu2Design;      // 打印模板设计
    QTimer* Timer1;                 // 50 ms, disabled
    Connection ADO_OUT;             // source account set, closed until connected
    Connection ADO_IN;              // destination account set
    Query ADOQuery1;                // the goods search, on the host connection
    TReportRunTime ReportRunTime1{this}; // the slip's preview and designer

    // Last keystroke in the barcode bar: tick count in milliseconds.
    int64_t LastKeyTicks = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class BarcodeKeys;
    // Binds 打印单据 and the print menus' items (cktb_print.cpp).
    void setUpPrinting();
    // Binds the barcode bar's handlers, keys and the search list (cktb_barcode.cpp).
    void setUpBarcodeBar();
    // Widens the search list's columns to what they must show and the popup to the columns.
    void fitSearchList();
    // Binds the account-set bar's handlers (cktb_accountset.cpp).
    void setUpAccountSetBar();
    struct AccountSetSide;
    void connectAccountSet(const AccountSetSide& side);
    // Binds Button6 and Button8 (cktb_cross.cpp).
    void setUpCrossBar();
    // Both warehouse boxes must name a warehouse: otherwise the message for the first one
    // missing is shown, its box takes the focus when `focusBox`, and the result is false.
    bool warehousesChosen(bool focusBox);
    // Passes the character of a key press in `box` through its key handler; true when the
    // event is used up (the handler discarded the character, or changed it and the box got
    // the new one).
    bool characterKey(QLineEdit* box, const QKeyEvent& key,
                      const std::function<void(QChar&)>& handler);
    // The sheet taken by Tab or Shift+Tab: the quantity editor opens on the current line.
    void enterSheetFromKeyboard();
    // Tab or Shift+Tab in the quantity editor: commits it and moves on from the sheet.
    void leaveQuantityEditor(bool forward);
    bool isDropDown(const QObject* watched) const;
    bool comboKey(QObject* watched, QKeyEvent* event);
    bool postSheet(Connection* host);

    // Set while a posting of this form runs (either mode): its message boxes must not let a
    // second one start.
    bool postingBusy_ = false;

    bool committing_ = false;
    // The barcode bar's key and focus handling; it goes before the boxes it watches, whose
    // focus changes while they are destroyed must not reach a form that is half gone.
    QObject* barcodeKeys_ = nullptr;
};

} // namespace corvane
