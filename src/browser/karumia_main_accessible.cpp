// SPDX-License-Identifier: MIT
// What a screen reader says of the browser window's controls, and the order
// Tab takes through them: the order of the layout, lists first, then the
// thumbnails and the three buttons. The labels say their own texts.
#include "browser/karumia_main.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

#include "browser/drive_list.h"
#include "browser/lists.h"
#include "common/accessible.h"
#include "common/command.h"

namespace karumia::browser {

void Karumia_main::nameControls()
{
    setAccessibleName(windowTitle());
    // On Linux a combo box is named by its text, as Qt gives it; its caption
    // comes from the label that is its buddy, here one that is never shown.
    const auto caption = [this](QWidget* control, const QString& text) {
        control->setAccessibleName(text);
        auto* label = new QLabel(text, this);
        label->setBuddy(control);
        label->hide();
    };
    caption(Drive1, QStringLiteral("ドライブ"));
    caption(Combo_Kind, QStringLiteral("ファイルの種類"));
    Combo_Kind->lineEdit()->setAccessibleName(QStringLiteral("ファイルの種類"));
    Drive1->view()->setAccessibleName(QStringLiteral("ドライブの一覧"));
    Combo_Kind->view()->setAccessibleName(QStringLiteral("ファイルの種類の一覧"));
    Dir1->setAccessibleName(QStringLiteral("フォルダ"));
    File1->setAccessibleName(QStringLiteral("ファイル"));
    LVPic->setAccessibleName(QStringLiteral("サムネイル"));
    PB1->setAccessibleName(QStringLiteral("フォルダの読み込み"));
    ImgPreview->setAccessibleName(QStringLiteral("プレビュー"));
    // The work pictures, which stand on the screen at most while a folder is read.
    PicImg->setAccessibleName(QStringLiteral("作成中のサムネイル"));
    Img->setAccessibleName(QStringLiteral("サムネイルの枠"));
    PicTemp->setAccessibleName(QStringLiteral("サムネイルの作業用画像"));
    ImgDisp->setAccessibleName(QStringLiteral("サムネイルの台紙"));
    ImgInvPic->setAccessibleName(QStringLiteral("読み込めない画像の印"));
    Shape1->setAccessibleName(QStringLiteral("プレビューの枠"));
    Shape2->setAccessibleName(QStringLiteral("ファイル名の枠"));
    Shape3->setAccessibleName(QStringLiteral("画像情報の枠"));
    // The buttons are named by their captions (設定, ｽﾗｲﾄﾞｼｮｰ, 終了).

    QWidget* previous = nullptr;
    for (QWidget* control : std::initializer_list<QWidget*> {
             Drive1, Dir1, Combo_Kind, File1, LVPic, Cmd_Setting, Cmd_Slide, Cmd_End }) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace karumia::browser
