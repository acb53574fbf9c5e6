#pragma once

#include <QList>
#include <QString>

namespace kovira::audit {

// How an action is shown: its badge label and tone (green, amber, red, violet, indigo, blue, grey).
struct ActionLook
{
    QString action;
    QString label;
    QString tone;
};

// Every action the log knows, in the catalogue's order.
const QList<ActionLook>& catalogue();
// The look of `action`; one not in the catalogue is its name with the first ":" as a space, grey.
ActionLook look(const QString& action);

// The audit screen's action filter: a prefix of the action and its label.
struct ActionFilter
{
    QString prefix;
    QString label;
};
const QList<ActionFilter>& filters();

} // namespace kovira::audit
