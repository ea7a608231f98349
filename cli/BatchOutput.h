#pragma once
// What klystron-batch writes besides the CSV table (files/ResultsTable.h): the
// summary and the progress line on standard error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/Calculation.h"

// What can be told of an output file before a long calculation, without
// making it: that its folder does not exist, or that it is a folder.  False
// with a message naming the file ("не удается создать файл (reason)").
[[nodiscard]] bool CheckOutputFile(const std::string& name, std::string& error);

// "NAME: не удается записать файл (reason)", the reason being the system's
// text for nError (the errno a writer of files/ left).
std::string CannotWriteRu(const std::string& name, int nError);

// An error message as one line: control characters a value brought in (a line
// end, a tab) are shown as \n, \t or \xHH.
std::string OneLine(std::string_view text);

// For each harmonic and for the output factor its largest value and the z of
// its first occurrence, over the rows where it is a number.
std::string FormatSummary(const CCalcParams& params, const CCalcResults& results);

// A progress bar redrawn in place on a terminal; otherwise a line at every
// tenth of the run, so that logs stay short.
class CProgressLine : public IProgressSink {
public:
    explicit CProgressLine(std::FILE* out);
    void SetRange(int32_t nLow, int32_t nHigh) override;
    void SetPos(int32_t nPos) override;
    void SetStatusText(std::string_view text) override;

private:
    std::FILE* m_pOut;
    bool m_bTerminal;
    int32_t m_nLow = 0;
    int32_t m_nHigh = 0;
    int m_nShownPercent = -1;
    bool m_bBarOpen = false;  // a terminal bar is drawn and its line not ended
};
