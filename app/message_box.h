#pragma once
// The one way screens ask a question or show a notice: plain text always (names and
// titles are user text), and a hook that tests set to answer without a modal loop.
#include <QMessageBox>
#include <QString>
#include <functional>

using MessageHook = std::function<QMessageBox::StandardButton(
    QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)>;

QMessageBox::StandardButton ask_box(const MessageHook &hook, QWidget *parent, QMessageBox::Icon icon,
                                    const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton def = QMessageBox::NoButton);
