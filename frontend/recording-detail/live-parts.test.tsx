import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NoticeCard } from "./live-parts";

describe("a capture notice's settings button", () => {
  const notice = { text: "No microphone audio detected.", tone: "error" as const, dismissible: true, settings: "ms-settings:privacy-microphone" };

  it("is there where the system's settings pages open, and opens the notice's page", () => {
    const onSettings = vi.fn();
    render(<NoticeCard notice={notice} onDismiss={() => {}} onSettings={onSettings} settingsAvailable />);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(onSettings).toHaveBeenCalledWith("ms-settings:privacy-microphone");
  });

  it("is not there where the platform has no such page: a button that does nothing is no help", () => {
    render(<NoticeCard notice={notice} onDismiss={() => {}} onSettings={() => {}} settingsAvailable={false} />);
    expect(screen.getByText("No microphone audio detected.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Settings" })).toBeNull();
  });
});
