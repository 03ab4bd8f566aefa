// TSL::TSLWizardPageConfigureBenchmark: the page of one chosen benchmark: the blocks of each
// request, the time limit, the amount of data and where on the device the measured region
// starts. Every change, also while a slider's thumb is dragged, is written into the operation
// at once; a value no control offers is shown at the nearest one and kept until changed.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

class wxChoice;
class wxCommandEvent;
class wxSlider;

namespace TSL {

class OperationPatternIO;

class TSLWizardPageConfigureBenchmark : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10600;
    static constexpr wxWindowID ContentId = 10601;
    static constexpr wxWindowID ChoiceBlocksId = 10602;
    static constexpr wxWindowID SliderMaxTimeId = 10603;
    static constexpr wxWindowID SliderMaxDataId = 10604;
    static constexpr wxWindowID SliderStartPositionId = 10605;
    static constexpr wxWindowID PanelId = 10606;

    TSLWizardPageConfigureBenchmark() = default;
    TSLWizardPageConfigureBenchmark(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    /// Binds the page to the operation (not owned) and shows its values.
    void setOperation(OperationPatternIO* operation);
    void updateTexts() override;

    /// The start slider's position for a start fraction: (fraction x 100 in single precision)
    /// + 0.1, truncated.
    static int startSliderValue(float startPosition);

    wxChoice* choiceBlocks() const { return FChoiceBlocks; }
    wxSlider* sliderMaxTime() const { return FSliderMaxTime; }
    wxSlider* sliderMaxData() const { return FSliderMaxData; }
    wxSlider* sliderStartPosition() const { return FSliderStartPosition; }

private:
    void CreateControls();
    void OnBlocksSelected(wxCommandEvent& event);
    void OnMaxTimeChanged(wxCommandEvent& event);
    void OnMaxDataChanged(wxCommandEvent& event);
    void OnStartPositionChanged(wxCommandEvent& event);
    OperationPatternIO* operation() const;

    wxStaticText* FLabelBlocks = nullptr;
    wxChoice* FChoiceBlocks = nullptr;
    wxStaticText* FLabelMaxTime = nullptr;
    wxSlider* FSliderMaxTime = nullptr;
    wxStaticText* FLabelMaxData = nullptr;
    wxSlider* FSliderMaxData = nullptr;
    wxStaticText* FLabelStartPosition = nullptr;
    wxSlider* FSliderStartPosition = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageConfigureBenchmark);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
