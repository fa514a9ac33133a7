// The chip ID box's context menu: the line edit's own entries, then the
// chips on the current session's network; choosing one types its ID.
#include <memory>

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include "app/chip_search.h"
#include "app/qvr264u1.h"

namespace {

void AddNote(QMenu *menu, const QString &sText)
{
    menu->addAction(sText)->setEnabled(false);
}

}  // namespace

void Tqvr264f1::AddChipsOnNetwork(QMenu *menu)
{
    menu->addSeparator();
    const QString sTitleL = QStringLiteral("Chips on the network (adapter type %1, port %2)")
                                .arg(siAdapterType)
                                .arg(siPortNum);
    // A search in the middle of a reading's pauses would come between its
    // selection and its scratchpad read.
    if (boReadingInProgressM) {
        AddNote(menu, sTitleL + QStringLiteral(": not searched while a reading is under way"));
        return;
    }
    if (!boSessionValid || liSessHdl <= 0) {
        AddNote(menu, sTitleL + QStringLiteral(": no session is open"));
        return;
    }
    const TChipSearch searchL = udrSearchChips(liSessHdl);
    if (searchL.chips.empty() && searchL.sFailure.isEmpty()) {
        AddNote(menu, sTitleL + QStringLiteral(": no chip answered the search"));
        return;
    }
    AddNote(menu, sTitleL + QLatin1Char(':'));
    for (const TChipOnNetwork &chipL : searchL.chips) {
        if (!chipL.boReadable) {
            AddNote(menu, chipL.sChipID + QStringLiteral("  ") + chipL.sFamily
                              + QStringLiteral(": not read by this program"));
            continue;
        }
        const QString sIDL = chipL.sChipID;
        QAction *actionL = menu->addAction(sIDL + QStringLiteral("  ") + chipL.sFamily);
        // As typed: replaces the box's text in one undoable step, and the
        // box's change handler runs.
        connect(actionL, &QAction::triggered, this, [this, sIDL] {
            eChipID0->selectAll();
            eChipID0->insert(sIDL);
        });
    }
    if (searchL.boMore)
        AddNote(menu, QStringLiteral("more chips answered: qvr264-scan lists them all"));
    if (!searchL.sFailure.isEmpty())
        AddNote(menu, QStringLiteral("The search failed: ") + searchL.sFailure);
}

void Tqvr264f1::ShowChipIDMenu(const QPoint &globalPos)
{
    const std::unique_ptr<QMenu> menuL(eChipID0->createStandardContextMenu());
    AddChipsOnNetwork(menuL.get());
    menuL->exec(globalPos);
}
