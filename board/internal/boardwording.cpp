/*
 * Picks one of two languages from a browser's Accept-Language header and holds the full set of
 * interface texts for each. LanguageOf reduces the header to a Language, and WordsOf turns that
 * into a reference to one of two constant tables that live as long as the program. Neither keeps
 * anything about a request, so a caller may look the words up again at any time, as the board does
 * when an answer arrives later than its request.
 */
#include "boardwording.h"

#include <QList>
#include <QLocale>

#include <algorithm>

// Keeps the best weight seen for each language and where in the header it stood, then compares the
// two. With "en,zh-CN;q=0.8" English has 1 and Chinese 0.8, so English wins. An empty header gives
// one empty entry that matches neither, both weights stay at -1, and the result is English.
Language LanguageOf(const QByteArray& acceptLanguage) {
    // "zh-CN,zh;q=0.9,en;q=0.8": the first of the best-liked that is one of ours.
    double chinese = -1;
    double english = -1;
    // Counts entries from 1, skipped ones included; only the relative order matters, to settle
    // equal weights.
    int order = 0;
    int chineseOrder = 0;
    int englishOrder = 0;
    for (const QByteArray& entry : acceptLanguage.split(',')) {
        const QList<QByteArray> parts = entry.split(';');
        const QByteArray tag = parts.at(0).trimmed().toLower();
        // An entry without a q parameter has full weight, as HTTP defines it.
        double weight = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                weight = parameter.mid(2).toDouble(&ok);
                // A weight that is not a number drops the entry instead of letting it count as 1.
                if (!ok) {
                    weight = 0;
                }
            }
        }
        ++order;
        // q=0 means "not acceptable" in HTTP, so such an entry must not make its language a
        // candidate.
        if (weight <= 0) {
            continue;
        }
        // Only the part before the first hyphen counts: zh-CN, zh-TW and zh are all Chinese here.
        const QByteArray primary = tag.split('-').at(0);
        // Strictly greater, so among equal entries of one language the earliest keeps its place. A
        // "*" counts as English.
        if (primary == "zh" && weight > chinese) {
            chinese = weight;
            chineseOrder = order;
        } else if ((primary == "en" || primary == "*") && weight > english) {
            english = weight;
            englishOrder = order;
        }
    }
    // On equal weights the language named first wins: "zh;q=0.9,en;q=0.9" has orders 1 and 2 and
    // gives Chinese, the reverse gives English.
    if (chinese > english || (chinese == english && chinese > 0 && chineseOrder < englishOrder)) {
        return Language::Chinese;
    }
    return Language::English;
}

// Each table is filled by position, so its entries must follow the order of the fields in Words.
// Two swapped texts still compile and show up under the wrong label, and an entry missing at the
// end leaves the last field empty. A new field needs its text at the same place in both tables.
const Words& WordsOf(Language language) {
    static const Words english{
        "en",
        QStringLiteral("The line at a glance"),
        QStringLiteral("Period"),
        QStringLiteral("From"),
        QStringLiteral("To"),
        QStringLiteral("Station"),
        QStringLiteral("every station"),
        QStringLiteral("Show"),
        QStringLiteral("(no station)"),
        QStringLiteral("Stations"),
        QStringLiteral("Cards"),
        QStringLiteral("First-pass yield"),
        QStringLiteral("Final yield"),
        QStringLiteral("Texts"),
        QStringLiteral("Spoken"),
        QStringLiteral("Median send to O"),
        QStringLiteral("Silent"),
        QStringLiteral("No tests in this period."),
        QStringLiteral("Why texts failed"),
        QStringLiteral("Outcome"),
        QStringLiteral("Reason"),
        QStringLiteral("Texts"),
        QStringLiteral("Cumulative"),
        QStringLiteral("No text failed in this period."),
        QStringLiteral("Yield per hour"),
        QStringLiteral("Hour"),
        QStringLiteral("Tests"),
        QStringLiteral("Latest failed tests"),
        QStringLiteral("Serial"),
        QStringLiteral("Port"),
        QStringLiteral("When"),
        QStringLiteral("No test failed in this period."),
        QStringLiteral("(none)"),
        QStringLiteral("Card"),
        QStringLiteral("Every test of this card, oldest first"),
        QStringLiteral("No test of this card is in the records."),
        QStringLiteral("Program version"),
        QStringLiteral("passed"),
        QStringLiteral("failed"),
        QStringLiteral("still running"),
        QStringLiteral("Stopped"),
        QStringLiteral("No."),
        QStringLiteral("Replies"),
        QStringLiteral("Send to O"),
        QStringLiteral("Voiced"),
        QStringLiteral("Peak / RMS"),
        QStringLiteral("Text"),
        QStringLiteral("Back to the overview"),
        QStringLiteral("The records cannot be read since %1: %2"),
        QStringLiteral("Stale: these figures were read at %1 and may be out of date."),
        QStringLiteral("The board does not answer; the figures below stay as they were."),
        QStringLiteral("Bad request"),
        QStringLiteral("Not found"),
        QStringLiteral("Method not allowed"),
        QStringLiteral("Read at %1"),
    };
    // The %1 and %2 must mean the same as in the English table, since the caller fills them in
    // without knowing the language; their order within a sentence is free. The source must be
    // compiled as UTF-8 for these literals.
    static const Words chinese{
        "zh-CN",
        QStringLiteral("产线一览"),
        QStringLiteral("时段"),
        QStringLiteral("从"),
        QStringLiteral("到"),
        QStringLiteral("工位"),
        QStringLiteral("全部工位"),
        QStringLiteral("查看"),
        QStringLiteral("（无工位）"),
        QStringLiteral("各工位"),
        QStringLiteral("卡数"),
        QStringLiteral("一次通过率"),
        QStringLiteral("最终通过率"),
        QStringLiteral("文本数"),
        QStringLiteral("已播报"),
        QStringLiteral("发送到 O 中位数"),
        QStringLiteral("无声"),
        QStringLiteral("此时段没有测试。"),
        QStringLiteral("文本失败原因"),
        QStringLiteral("结果"),
        QStringLiteral("原因"),
        QStringLiteral("文本数"),
        QStringLiteral("累计"),
        QStringLiteral("此时段没有失败的文本。"),
        QStringLiteral("每小时通过率"),
        QStringLiteral("小时"),
        QStringLiteral("测试数"),
        QStringLiteral("最近失败的测试"),
        QStringLiteral("序列号"),
        QStringLiteral("串口"),
        QStringLiteral("时间"),
        QStringLiteral("此时段没有失败的测试。"),
        QStringLiteral("（无）"),
        QStringLiteral("卡"),
        QStringLiteral("此卡的全部测试，从早到晚"),
        QStringLiteral("记录中没有此卡的测试。"),
        QStringLiteral("程序版本"),
        QStringLiteral("通过"),
        QStringLiteral("未通过"),
        QStringLiteral("进行中"),
        QStringLiteral("结束原因"),
        QStringLiteral("序号"),
        QStringLiteral("回复"),
        QStringLiteral("发送到 O"),
        QStringLiteral("有声时长"),
        QStringLiteral("峰值 / 均方根"),
        QStringLiteral("文本"),
        QStringLiteral("返回总览"),
        QStringLiteral("记录自 %1 起无法读取：%2"),
        QStringLiteral("数据已过时：以下数字读于 %1，可能不是最新。"),
        QStringLiteral("看板没有响应；以下数字保持原样。"),
        QStringLiteral("请求有误"),
        QStringLiteral("未找到"),
        QStringLiteral("不支持的请求方法"),
        QStringLiteral("读取于 %1"),
    };
    // Both tables are static, so the reference stays valid after the return.
    return language == Language::Chinese ? chinese : english;
}
