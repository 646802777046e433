// The transfer form in warehouse mode over a host database stocked for goods selection and the
// barcode bar, on SQLite or PostgreSQL, with a tick count the test moves.
#pragma once

#include "platform/sys/settings.h"
#include "platform/ui/stringgrid.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "transfer/cktb.h"

#include <QApplication>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

inline const QString kMain = QStringLiteral("主仓库");
inline const QString kBranch = QStringLiteral("分店");
inline const QString kCentral = QStringLiteral("总仓");

// Warehouses 主仓库, 分店, 总仓; goods 6901 可乐 (KL) to 6906 矿泉水 (KQS); stock rows 1 to 7, all
// in 主仓库 but 6 (饼干 in 分店), two batches of 牛奶, batch P777 under two names. The form is
// shown with 主仓库 -> 总仓 chosen; the call context holds the host database and user 张三.
class StockedForm : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        setTickSource([this] { return ticks_; });
        db_ = freshDatabase(GetParam(), QStringLiteral("host.db"));
        ASSERT_TRUE(db_);
        for (const QString& warehouse : {kMain, kBranch, kCentral})
            exec(*db_, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')")
                           .arg(warehouse));
        exec(*db_, QStringLiteral(
            "INSERT INTO 商品基本信息 (编码, 名称, 简码) VALUES ('6901', '可乐', 'KL'), "
            "('6902', '雪碧', 'XB'), ('6903', '牛奶', 'NN'), ('6904', '饼干', 'BG'), "
            "('6905', '纸巾', 'ZJ'), ('6906', '矿泉水', 'KQS')"));
        exec(*db_, QStringLiteral(
            "INSERT INTO 商品库 (ID, 名称, 仓库, 规格, 批号, 库存数量, 单位, 生产日期, 有效日期) VALUES "
            "(1, '可乐', '主仓库', '330ml', 'B100', 7, '瓶', '2026-01-05', '2027-01-05'), "
            "(2, '雪碧', '主仓库', '330ml', 'X1', 3.457, '瓶', NULL, NULL), "
            "(3, '牛奶', '主仓库', '1L', 'N1', 2.3, '盒', NULL, NULL), "
            "(4, '牛奶', '主仓库', '1L', 'N2', 5, '盒', NULL, NULL), "
            "(5, '纸巾', '主仓库', NULL, 'P777', 0.5, '包', NULL, NULL), "
            "(6, '饼干', '分店', NULL, 'BG1', 9, '袋', NULL, NULL), "
            "(7, '矿泉水', '主仓库', NULL, 'P777', 4, '瓶', NULL, NULL)"));
        context_ = std::make_unique<ScopedCallContext>(db_.get());

        form_ = std::make_unique<TForm_cktb>();
        form_->show();
        QApplication::setActiveWindow(form_.get());
        chooseWarehouses(kMain, kCentral);
    }
    void TearDown() override
    {
        form_.reset();
        context_.reset();
        setTickSource({});
    }

    void chooseWarehouses(const QString& source, const QString& destination)
    {
        form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findText(source));
        form_->ComboBox2->setCurrentIndex(form_->ComboBox2->findText(destination));
        ASSERT_EQ(form_->ComboBox1->currentText(), source);
        ASSERT_EQ(form_->ComboBox2->currentText(), destination);
    }

    // The sheet's lines, each as caption -> text.
    QList<QHash<QString, QString>> lines() const
    {
        const StringGrid& sheet = *form_->EduStringGrid1;
        QList<QHash<QString, QString>> out;
        for (int row = 1; row < sheet.rowCount() - 1; ++row) {
            QHash<QString, QString> line;
            for (int column = 0; column < sheet.columnCount(); ++column)
                line.insert(sheet.cell(column, 0), sheet.cell(column, row));
            out.append(line);
        }
        return out;
    }
    static QStringList column(const QList<QHash<QString, QString>>& lines, const QString& caption)
    {
        QStringList out;
        for (const auto& line : lines)
            out.append(line.value(caption));
        return out;
    }

    // Types into a widget one key at a time, the clock moving `gap` ms before each key.
    void type(QWidget* widget, const QString& text, uint32_t gap = 120)
    {
        for (QChar c : text) {
            ticks_ += gap;
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void enter(QWidget* widget)
    {
        ticks_ += 2;
        QTest::keyClick(widget, Qt::Key_Return);
    }
    // Types the text and Enter into the search box.
    void search(const QString& text)
    {
        form_->Edit3->setFocus();
        type(form_->Edit3, text);
        enter(form_->Edit3);
    }
    QStringList messages() const { return recorder().texts(); }

    uint32_t ticks_ = 100000;
    TempHostFolder folder_;
    std::unique_ptr<Connection> db_;
    std::unique_ptr<ScopedCallContext> context_;
    std::unique_ptr<TForm_cktb> form_;
};

} // namespace corvane::test
