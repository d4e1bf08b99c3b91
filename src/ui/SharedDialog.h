#pragma once

// The life of each of the tool's modal dialogs: one shared instance, made by
// the first question with the main form as its owner (so it goes with the
// form at the latest), shown modally and centred on the form, and freed by
// the caller after the flow that used it, so that the next question starts
// from the stored layout again.

#include "ui/DialogPlacement.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace brevant {

template <class Dialog> class SharedDialog
{
public:
    // The instance, made for Owner when there is none.
    Dialog* get(QObject* Owner)
    {
        if (!instance_)
            instance_ = new Dialog(DialogOwner(Owner));
        return instance_;
    }

    // Shows the instance (made for Owner when there is none) modally,
    // centred on its owner, and answers its modal result.
    int showModal(QObject* Owner)
    {
        Dialog* dialog = get(Owner);
        CentreOnOwner(dialog);
        return dialog->exec();
    }

    // Frees the instance, if any, and forgets it.
    void free()
    {
        delete instance_.data();
        instance_ = nullptr;
    }

    // The instance, or null: none made yet, freed, or gone with its owner.
    Dialog* current() const { return instance_; }

private:
    // Forgets the instance by itself when its owner frees it first.
    QPointer<Dialog> instance_;
};

} // namespace brevant
