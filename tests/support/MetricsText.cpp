#include "support/MetricsText.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::regex HelpLine(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
const std::regex TypeLine(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
const std::regex SampleLine(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+))");
const std::regex Label(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\["\\n])*)\")");

std::optional<double> Value(const std::string& text)
{
    if (text == "+Inf")
        return HUGE_VAL;
    if (text == "-Inf")
        return -HUGE_VAL;
    if (text == "NaN")
        return NAN;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        return std::nullopt;
    return value;
}

/// The labels of a sample in order, or none when they do not parse.
std::optional<std::map<std::string, std::string>> Labels(const std::string& text)
{
    std::map<std::string, std::string> labels;
    std::string rest = text;
    while (!rest.empty()) {
        std::smatch match;
        if (!std::regex_search(rest, match, Label, std::regex_constants::match_continuous))
            return std::nullopt;
        if (!labels.emplace(match[1], match[2]).second)
            return std::nullopt;
        rest = match.suffix();
        if (rest.empty())
            break;
        if (rest[0] != ',')
            return std::nullopt;
        rest.erase(0, 1);
    }
    return labels;
}

struct THistogram {
    std::vector<std::pair<double, double>> Buckets; // le, count, in order
    std::optional<double> Count;
    bool Sum = false;
};

} // namespace

std::vector<std::string> ProblemsOfMetricsText(const std::string& text)
{
    std::vector<std::string> problems;
    if (text.empty() || text.back() != '\n')
        problems.push_back("the text does not end with a line break");
    std::map<std::string, std::string> types;
    std::set<std::string> finished; // families whose samples have all come
    std::string family;             // the family of the samples being read
    std::set<std::string> series;
    std::map<std::string, THistogram> histograms; // by family and labels without le
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto problem = [&](const std::string& what) { problems.push_back(what + ": " + line); };
        std::smatch match;
        if (std::regex_match(line, match, TypeLine)) {
            if (!types.emplace(match[1], match[2]).second)
                problem("a second TYPE");
            continue;
        }
        if (std::regex_match(line, match, HelpLine) || line.rfind("# ", 0) == 0)
            continue;
        if (!std::regex_match(line, match, SampleLine)) {
            problem("not a sample");
            continue;
        }
        const std::string name = match[1];
        const std::optional<std::map<std::string, std::string>> labels = Labels(match[3]);
        const std::optional<double> value = Value(match[4]);
        if (!labels || !value) {
            problem("labels or value that do not parse");
            continue;
        }
        std::string base = name;
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string cut = name.substr(0, name.size() - std::string(suffix).size());
            if (name.size() > std::string(suffix).size() && name.ends_with(suffix) && types[cut] == "histogram")
                base = cut;
        }
        if (!types.contains(base))
            problem("a sample before its family's TYPE");
        if (base != family) {
            if (finished.contains(base))
                problem("the family's samples are not together");
            finished.insert(family);
            family = base;
        }
        if (!series.insert(name + match[2].str()).second)
            problem("the same series twice");
        if (types[base] != "histogram")
            continue;
        std::map<std::string, std::string> key = *labels;
        key.erase("le");
        std::string id = base;
        for (const auto& [label, labelValue] : key)
            id += "," + label + "=" + labelValue;
        THistogram& histogram = histograms[id];
        if (name.ends_with("_bucket")) {
            const auto le = labels->find("le");
            const std::optional<double> bound = le == labels->end() ? std::nullopt : Value(le->second);
            if (!bound) {
                problem("a bucket without a bound");
                continue;
            }
            if (!histogram.Buckets.empty()
                && (*bound <= histogram.Buckets.back().first || *value < histogram.Buckets.back().second))
                problem("a bucket out of order");
            histogram.Buckets.emplace_back(*bound, *value);
        } else if (name.ends_with("_count")) {
            histogram.Count = *value;
        } else {
            histogram.Sum = true;
        }
    }
    for (const auto& [id, histogram] : histograms) {
        if (histogram.Buckets.empty() || !std::isinf(histogram.Buckets.back().first) || !histogram.Count
            || histogram.Buckets.back().second != *histogram.Count || !histogram.Sum)
            problems.push_back("histogram without a +Inf bucket equal to its _count, or without _sum: " + id);
    }
    return problems;
}
