#include "pack_report.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "flash_plan.hpp"
#include "region_lines.hpp"

namespace tessolan {

namespace {

// " spi-new.bin: N bytes differ from spi.bin, from 0xFIRST to 0xLAST", or the same bytes.
std::string differ_line(const Differing& all)
{
    // With a count of 0 the first and last offsets mean nothing, so they are not printed.
    if (all.count == 0) {
        return part_line(PACKED_IMAGE_NAME, ": the same bytes as spi.bin");
    }
    return part_line(PACKED_IMAGE_NAME, ": ") + std::to_string(all.count) +
           (all.count == 1 ? " byte differs" : " bytes differ") + " from spi.bin, from " + hex(all.first) +
           " to " + hex(all.last);
}

// Why spi-new.bin was not created, with a warning where an earlier one stands: it must not be
// flashed for these parts.
void add_not_created(std::vector<std::string>& report, const PackEnd& end, std::string_view why)
{
    report.push_back(part_line(PACKED_IMAGE_NAME, " not created: ").append(why));
    if (end.earlier_output) {
        report.push_back(
            part_line(PACKED_IMAGE_NAME,
                      ": the one in this folder is from an earlier run and does not hold these parts"));
    }
}

}  // namespace

std::optional<std::string> not_created_reason(const PackEnd& end)
{
    if (end.unread) {
        return end.unread->reason();
    }
    if (const FurtherRead* further = end.read.contradicting()) {
        return contradicted_reason(*further);
    }
    if (!end.refused.empty()) {
        std::string names;
        for (const std::string_view name : end.refused) {
            names.append(names.empty() ? "" : ", ").append(name);
        }
        return names + " not packed";
    }
    if (!end.image.ok()) {
        return end.image.reason();
    }
    if (!end.written->status.ok()) {
        return end.written->status.reason();
    }
    return std::nullopt;
}

std::vector<std::string> pack_report(const ImagePlan* plan, const PackEnd& end)
{
    std::vector<std::string> report = image_read_lines(end.read);
    if (plan != nullptr) {
        for (const PlannedRegion& planned : plan->regions) {
            const std::vector<std::string> lines = region_lines(planned.region, plan->inputs.board);
            report.insert(report.end(), lines.begin(), lines.end());
        }
        report.push_back(environment_verdict(plan->inputs.board));
    }
    if (const auto why = not_created_reason(end)) {
        add_not_created(report, end, *why);
        return report;
    }
    report.push_back(differ_line(end.differing));
    const std::vector<std::string> flash = flash_lines(end.differing);
    report.insert(report.end(), flash.begin(), flash.end());
    if (end.checked) {
        report.push_back(part_line(PACKED_IMAGE_NAME, " not written (--check)"));
        return report;
    }
    report.push_back(part_line(PACKED_IMAGE_NAME, " created"));
    if (end.written->kept_as) {
        report.push_back(
            kept_earlier_line(PACKED_IMAGE_NAME, *end.written->kept_as, end.written->earlier_old_kept_as));
    }
    return report;
}

}  // namespace tessolan
