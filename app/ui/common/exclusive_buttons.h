#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;

// Keeps one button of a set checked, as an exclusive QButtonGroup does, but leaves each
// button a Tab stop of its own: a group takes Tab focus from all but its checked button.
class ExclusiveButtons : public QObject {
public:
    explicit ExclusiveButtons(QObject *parent) : QObject(parent) {}
    void add(QAbstractButton *b);
    void remove(QAbstractButton *b);

private:
    void toggled(QAbstractButton *b, bool on);
    QList<QPointer<QAbstractButton>> m_buttons;
    bool m_busy = false;
};
