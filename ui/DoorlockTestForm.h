#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QDialog>

#include "cards/CardOperations.h"
#include "server/OperatorCalls.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

/// The operator's dialog that drives the door-lock device by hand. Each button's device and
/// record-store calls run under the request lock, so they never interleave with a request.
class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    TDoorlockTestForm(const TCardContext& context, TOperatorCalls& calls, QWidget* parent = nullptr);

    /// A call waiting for the lane is given up when the dialog closes.
    void done(int result) override;

private:
    /// Runs `work` in its turn; false when it was given up.
    bool Carry(std::function<void()> work);
    /// A card operation, journalled as the window's by its type and room.
    bool CarryCard(std::string type, std::string room, std::function<bool()> work);
    /// Fills the stay with the hour before now and the two days after it.
    void FormCreate();
    void OpenPortBtnClick();
    void beepBtnClick();
    void ClosePortBtnClick();
    void WriteCardBtnClick();
    void ReadCardBtnClick();
    void EraseCardBtnClick();

    /// The date-time typed in `edit`; when there is none, says so in an error box.
    std::optional<TDateTime> ReadDateTime(QLineEdit* edit);

    QPushButton* AddButton(const char* name, const QString& text, int left, int top);
    QLineEdit* AddEdit(const char* name, const QString& text, int left, int top, int width);
    void AddLabel(const char* name, const QString& text, int left, int top);

    const TCardContext Context_;
    TOperatorCalls& Calls_;
    QLineEdit* RoomBuildingCodeTxt_;
    QLineEdit* RoomFloorCodeTxt_;
    QLineEdit* RoomNoTxt_;
    QLineEdit* CheckInDateTimeTxt_;
    QLineEdit* CheckOutDateTimeTxt_;
    QCheckBox* IsCopyCheckBox_;
    QLineEdit* CardNoTxt_;
    std::stop_source Closed_;
};

/// Shows the test dialog modally and destroys it when it closes.
void ShowDoorlockTestForm(const TCardContext& context, TOperatorCalls& calls, QWidget* parent = nullptr);
