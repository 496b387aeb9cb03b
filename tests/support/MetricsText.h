#pragma once

#include <string>
#include <vector>

/// What is wrong with `text` as the Prometheus text format (version 0.0.4) a scraper reads: each
/// line a comment, a HELP or TYPE line, or a sample with well-formed, quoted labels and a number;
/// a family's samples together and after its TYPE; no series twice; each histogram's buckets
/// rising in `le` and in count, up to a +Inf bucket equal to its _count, with a _sum. Empty when
/// nothing is.
std::vector<std::string> ProblemsOfMetricsText(const std::string& text);
