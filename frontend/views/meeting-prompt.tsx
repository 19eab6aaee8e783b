import { PlaceholderView } from "./placeholder-view";

export function MeetingNotePromptWindow() {
  return <PlaceholderView name="Meeting note" transparent />;
}
export default MeetingNotePromptWindow;
