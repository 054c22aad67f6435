/*
 * Gives each of the form's five widgets an accessible name and a longer description, all fixed
 * Chinese text.
 */
#include "partdescriptions.h"

#include "Unit1.h"

void DescribeParts(TForm1& form) {
    form.Edit1->setAccessibleName(QStringLiteral("要合成的文本"));
    // Quotes the caption 合成, which is also Button2's accessible name below, so the two must change
    // together.
    form.Edit1->setAccessibleDescription(
        QStringLiteral("输入要让语音卡朗读的简体中文文本，然后按“合成”按钮。"));
    form.Memo1->setAccessibleName(QStringLiteral("发送日志"));
    form.Memo1->setAccessibleDescription(
        QStringLiteral("以十六进制显示发给语音卡的每一帧的字节（不含最后的 00）；也可以在这里输入备注。"));
    form.Button2->setAccessibleName(QStringLiteral("合成"));
    form.Button2->setAccessibleDescription(
        QStringLiteral("把文本框中的文本加入发送队列，串口打开后由语音卡依次朗读。"));
    form.ComboBox1->setAccessibleName(QStringLiteral("选择串口"));
    form.ComboBox1->setAccessibleDescription(
        QStringLiteral("选择或输入语音卡所在的串口，例如 com1 或 /dev/ttyUSB0；展开列表时显示找到的串口。"));
    form.Button1->setAccessibleName(QStringLiteral("打开串口初始化"));
    // The line settings are literal text, not read from the port: a change to them must be
    // repeated here.
    form.Button1->setAccessibleDescription(
        QStringLiteral("用语音卡的线路设置（9600 波特，8 个数据位，无校验，1 "
                       "个停止位，XON/XOFF）打开所选串口，并准备发送队列。"));
}
