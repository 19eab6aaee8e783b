import { Component, type ErrorInfo, type ReactNode } from "react";
import { ReloadButton, WindowNotice } from "./notices";
import { reportError } from "./report-error";

/** The source word that marks render errors in the program's log. */
export const RENDER_ERROR_SOURCE = "react.render";

interface State {
  error: Error | null;
}

/** Around the whole tree of every window: a render error shows a notice. */
export class WindowErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    const stack = [error.stack ?? "", info.componentStack ?? ""].filter((s) => s.length > 0).join("\n");
    reportError(RENDER_ERROR_SOURCE, error.message, stack.length > 0 ? stack : null);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <WindowNotice
        title="Something went wrong"
        text="This window hit an unexpected error. If a recording is running, it is not affected — recording continues in the background."
      >
        <p className="t-caption max-w-md break-words text-[var(--ql-fg-tertiary)]">{error.message}</p>
        <ReloadButton />
      </WindowNotice>
    );
  }
}
