import { PlaceholderView } from "./placeholder-view";

export function MeetingDebugWindow() {
  return <PlaceholderView name="Meeting debug" transparent />;
}
export default MeetingDebugWindow;
