#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

/// Bad command-line arguments: main() prints the message with a pointer to --help and exits 64.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One option a command accepts: "--name VALUE" (or "--name=VALUE") or a bare flag.
struct TOptionRule {
    std::string Name;
    bool TakesValue = true;
};

/// The command line after the program name: the command word, its options and its operands.
/// Options may stand before or after the command word.
class TArguments {
public:
    /// Splits the words; the command is the first word that is not an option or an option's value.
    /// Which options exist is decided per command by Accept().
    explicit TArguments(const std::vector<std::string>& words);

    const std::string& Command() const { return Command_; }
    const std::vector<std::string>& Operands() const { return Operands_; }
    bool HelpWanted() const { return Help_; }

    /// Throws TUsageError naming the first option that is not among `rules` or lacks its value.
    void Accept(const std::vector<TOptionRule>& rules) const;

    bool Has(const std::string& name) const;
    std::string Text(const std::string& name, const std::string& fallback = {}) const;
    /// The option's value as a whole number within [min, max]; TUsageError otherwise.
    long long Number(const std::string& name, long long fallback, long long min, long long max) const;
    /// The option's value; TUsageError when it was not given.
    std::string Required(const std::string& name) const;

private:
    struct TWord {
        std::string Name;
        std::string Value;
        bool HasValue = false;
    };
    std::string Command_;
    std::vector<std::string> Operands_;
    std::vector<TWord> Options_;
    std::map<std::string, std::string> Values_;
    bool Help_ = false;
};
