// TSL::WizardController: the driver of one operation wizard on one device. It knows the
// operation kinds of its category, which of them the user chose, the order of the pages and the
// operations being prepared; it makes each page when the wizard dialog asks, says whether the
// user may go on, and at the end hands every prepared operation to the queue or deletes them.
// The dialog never touches an operation. GUI thread only.
#pragma once

#include <string>

class wxWindow;

namespace TSL {

class TSLWizardPage;

class WizardController {
public:
    WizardController() = default;
    WizardController(const WizardController&) = delete;
    WizardController& operator=(const WizardController&) = delete;
    /// Deletes the operations still held.
    virtual ~WizardController() = default;

    /// "WizardDiagnostics", "WizardBenchmark" or "WizardRepair"; the dialog's logo is found by it.
    virtual std::string getName() const = 0;
    virtual std::string getPageTitle() = 0;
    virtual bool isFirstPage() const = 0;
    /// No chosen operation follows the current page.
    virtual bool isLastPage() const = 0;
    /// The user may press Next (or Finish) on the current page.
    virtual bool canAdvance() const = 0;
    virtual void nextPage() = 0;
    virtual void previousPage() = 0;
    virtual int getPageIndex() const = 0;
    /// The page for an index as a child of parent, owned by the caller; null for no page.
    virtual TSLWizardPage* createPage(int index, wxWindow* parent) = 0;
    /// Just before the page shown for index is destroyed.
    virtual void leavePage(int index) = 0;
    virtual void pageCreated(int index) = 0;
    /// Back to the first page; the operations stay.
    virtual void reset() = 0;
    /// Hands the prepared operations to the queue, in slot order; nothing runs yet.
    virtual void commit() = 0;
    /// Deletes the prepared operations.
    virtual void discard() = 0;
};

} // namespace TSL
