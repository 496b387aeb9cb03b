#include "tools/lockctl/Arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Options whose value is the next word; the command line is split before the command is known.
const std::vector<std::string> ValueOptions = {"--host",  "--port",     "--timeout", "--room",    "--building",
                                               "--floor", "--checkin",  "--checkout", "--guest",  "--register",
                                               "--type",  "--clients",  "--requests", "--seconds", "--connections",
                                               "--threads", "--dir", "--log-dir", "--state-file",
                                               "--codepage", "--departure", "--departure-time", "--arrival",
                                               "--keys", "--coder", "--guest-number", "--link",
                                               "--url", "--cacert", "--hotel", "--user", "--app-key",
                                               "--request-id", "--start", "--end", "--encoder", "--terminal"};

bool TakesValue(const std::string& name)
{
    return std::find(ValueOptions.begin(), ValueOptions.end(), name) != ValueOptions.end();
}

} // namespace

TArguments::TArguments(const std::vector<std::string>& words)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-' || word == "-") {
            // "-" is an operand: standard input for send.
            if (Command_.empty())
                Command_ = word;
            else
                Operands_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            Help_ = true;
            continue;
        }
        TWord option;
        const size_t equals = word.find('=');
        if (equals != std::string::npos) {
            option.Name = word.substr(0, equals);
            option.Value = word.substr(equals + 1);
            option.HasValue = true;
        } else {
            option.Name = word;
            if (TakesValue(word) && i + 1 < words.size()) {
                option.Value = words[++i];
                option.HasValue = true;
            }
        }
        Values_[option.Name] = option.Value;
        Options_.push_back(std::move(option));
    }
}

void TArguments::Accept(const std::vector<TOptionRule>& rules) const
{
    const std::string where = Command_.empty() ? "" : " for '" + Command_ + "'";
    for (const TWord& option : Options_) {
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const TOptionRule& s) { return s.Name == option.Name; });
        if (rule == rules.end())
            throw TUsageError("unknown option " + option.Name + where);
        if (rule->TakesValue && !option.HasValue)
            throw TUsageError("option " + option.Name + " needs a value");
        if (!rule->TakesValue && option.HasValue)
            throw TUsageError("option " + option.Name + " takes no value");
    }
}

bool TArguments::Has(const std::string& name) const
{
    return Values_.count(name) != 0;
}

std::string TArguments::Text(const std::string& name, const std::string& fallback) const
{
    const auto it = Values_.find(name);
    return it == Values_.end() ? fallback : it->second;
}

long long TArguments::Number(const std::string& name, long long fallback, long long min, long long max) const
{
    const auto it = Values_.find(name);
    if (it == Values_.end())
        return fallback;
    const std::string& text = it->second;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
        throw TUsageError(name + " must be a whole number from " + std::to_string(min) + " to "
                          + std::to_string(max) + ", not '" + text + "'");
    return value;
}

std::string TArguments::Required(const std::string& name) const
{
    if (!Has(name))
        throw TUsageError("'" + Command_ + "' needs " + name);
    return Text(name);
}
