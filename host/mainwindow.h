// The host's main window: the two transfer functions, and the stock and log of the shop.
#pragma once

#include "host/hostusers.h"

#include <QMainWindow>

class QLabel;
class QTableView;

namespace corvane {

struct HostConnections;
struct HostFunction;
class LazyTableModel;
class ModalWatcher;
class PluginHost;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(HostConnections& connections, PluginHost& plugin, QList<HostUser> users,
               HostUser user, QWidget* parent = nullptr);

    // Reports and closes the modal windows of every call (scripted runs).
    void setModalWatcher(ModalWatcher* watcher) { watcher_ = watcher; }

    // Calls the library's entry of `function` and returns when its window has closed. Writes
    // "function-closed<TAB>caption" to stdout when the call has returned; false when the call
    // could not be made (reported).
    bool runFunction(const HostFunction& function);

public Q_SLOTS:
    void refresh();

private Q_SLOTS:
    void switchUser();

private:
    void showUser();

    HostConnections& connections_;
    PluginHost& plugin_;
    QList<HostUser> users_;
    HostUser user_;
    ModalWatcher* watcher_ = nullptr;
    LazyTableModel* stock_;
    LazyTableModel* log_;
    QTableView* stockList_;
    QTableView* logList_;
    QLabel* userLabel_;
};

} // namespace corvane
