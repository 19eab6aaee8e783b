import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { FeedbackDialog } from "./feedback-dialog";
import { DateRangePanel } from "./filters/date-range-panel";
import {
  calendarCells,
  dateChipValue,
  inDateRange,
  listChipValue,
  LOCAL_RECORDING_TYPES,
  panelOrder,
  passesFilter,
  selectAllTypes,
  typeChip,
  type DateRange,
} from "./filters/filter-model";
import { conditionWord } from "./filters/filter-chip";
import { language_label, normalize_language_code } from "./languages";

describe("transcription languages", () => {
  it.each([
    ["", "Auto (detect)"],
    [null, "Auto (detect)"],
    [" de ", "Deutsch (German)"],
    ["ja", "ja"],
  ])("label of %j is %s", (code, label) => {
    expect(language_label(code)).toBe(label);
  });
  it("normalises blanks to auto", () => expect(normalize_language_code("  ")).toBe("auto"));
});

describe("filters", () => {
  const keys = LOCAL_RECORDING_TYPES.map((t) => t.key);

  it("\"Select all\" with every type chosen leaves none, and then no row passes \"is\"", () => {
    const none = selectAllTypes(LOCAL_RECORDING_TYPES, new Set(keys));
    expect(none.size).toBe(0);
    const chip = typeChip(LOCAL_RECORDING_TYPES, none);
    expect(passesFilter(chip.hasValue, "is", () => none.has("meeting"))).toBe(false);
    expect(typeChip(LOCAL_RECORDING_TYPES, new Set(keys))).toEqual({ name: "All", value: null, hasValue: false });
    expect(typeChip(LOCAL_RECORDING_TYPES, new Set(["meeting"]))).toEqual({ name: "Type", value: "Recordings", hasValue: true });
  });

  it("a meetings filter with three values shows \"Meetings\", \"are\", two values and one more", () => {
    expect(listChipValue(["Standup", "Retro", "Planning"])).toEqual({ text: "Standup, Retro", more: 1 });
    expect(conditionWord("is", true)).toBe("are");
    expect(conditionWord("is not", true)).toBe("are not");
  });

  it("keeps the values chosen at opening first, in their order", () => {
    expect(panelOrder(["a", "b", "c", "d"], ["c", "a"])).toEqual(["c", "a", "b", "d"]);
  });

  it("formats the date chip and matches whole days", () => {
    const range: DateRange = { start: { year: 2026, month: 2, day: 4 }, end: { year: 2026, month: 2, day: 9 } };
    expect(dateChipValue(range)).toBe("Mar 4, 2026 - Mar 9, 2026");
    expect(dateChipValue({ start: range.start, end: range.start })).toBe("Mar 4, 2026");
    expect(inDateRange(new Date(2026, 2, 9, 23, 59, 59), range)).toBe(true);
    expect(inDateRange(new Date(2026, 2, 10, 0, 0, 0), range)).toBe(false);
  });

  it("shows 42 days from the Sunday on or before the first", () => {
    const cells = calendarCells(2026, 2);
    expect(cells).toHaveLength(42);
    expect(cells[0]).toEqual({ year: 2026, month: 2, day: 1 }); // 1 March 2026 is a Sunday
    expect(calendarCells(2026, 3)[0]).toEqual({ year: 2026, month: 2, day: 29 });
  });

  it("clicking 9 March then 4 March gives 4-9 March; future days are disabled", async () => {
    const seen: (DateRange | null)[] = [];
    function Panel() {
      const [range, setRange] = useState<DateRange | null>(null);
      return (
        <DateRangePanel
          value={range}
          today={{ year: 2026, month: 2, day: 15 }}
          onChange={(r) => {
            seen.push(r);
            setRange(r);
          }}
        />
      );
    }
    render(<Panel />);
    expect(screen.getByText("March 2026")).toBeTruthy();
    fireEvent.click(document.querySelector('[data-day="2026-03-09"]')!);
    fireEvent.click(document.querySelector('[data-day="2026-03-04"]')!);
    expect(seen.at(-1)).toEqual({ start: { year: 2026, month: 2, day: 4 }, end: { year: 2026, month: 2, day: 9 } });
    const future = document.querySelector('[data-day="2026-03-16"]') as HTMLButtonElement;
    expect(future.disabled).toBe(true);
    fireEvent.click(document.querySelector('[data-day="2026-03-05"]')!);
    fireEvent.click(document.querySelector('[data-day="2026-03-05"]')!);
    expect(seen.at(-1)).toEqual({ start: { year: 2026, month: 2, day: 5 }, end: { year: 2026, month: 2, day: 5 } });
  });
});

describe("feedback dialog", () => {
  it("sends the account e-mail when the field is empty and remembers it", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("devMode", "true");
    host.handle("send_feedback", () => null);
    render(<FeedbackDialog open onOpenChange={() => {}} accountEmail="me@example.test" />);
    const send = screen.getByRole("button", { name: "Send Feedback" }) as HTMLButtonElement;
    await userEvent.type(screen.getByPlaceholderText("Share your thoughts with us..."), "   ");
    expect(send.disabled).toBe(true);
    await userEvent.click(screen.getByRole("tab", { name: "Bug Report" }));
    const message = screen.getByPlaceholderText("Please describe the bug and steps to reproduce it...");
    await userEvent.clear(screen.getByRole("textbox", { name: /Email/ }));
    await userEvent.type(message, "It crashed");
    await userEvent.click(send);
    await waitFor(() => expect(screen.getByText("Thank you!")).toBeTruthy());
    expect(host.calls.at(-1)).toEqual({
      cmd: "send_feedback",
      args: {
        feedback: "   It crashed".trim(),
        feedbackType: "Bug Report",
        userEmail: "me@example.test",
        rating: null,
        recordingId: null,
        recordingTitle: null,
        frontendContext: {
          preferredMicDeviceId: null,
          preferredSpeakerDeviceId: null,
          devModeEnabled: true,
          useStaging: false,
          useLocalQuillory: false,
          selectedWorkspaceId: null,
        },
      },
    });
    expect(localStorage.getItem("ql-recorder-feedback-email")).toBe("me@example.test");
  });
});
