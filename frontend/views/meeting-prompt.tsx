import { MeetingNotePromptWindow } from "../library/meeting-note-prompt";

export { MeetingNotePromptWindow };
export default MeetingNotePromptWindow;
