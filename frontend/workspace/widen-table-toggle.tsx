import { Maximize2, Minimize2 } from "lucide-react";
import { Tooltip } from "../ui/tooltip";

/**
 * The button in a table's last header cell that lets the table take the
 * window's whole width, and gives the width back: the directory's table and
 * the recordings' table share it. `className` adds the cell's own look.
 */
export function WidenTableToggle({ wide, onWide, className = "" }: { wide: boolean; onWide: (wide: boolean) => void; className?: string }) {
  const label = wide ? "Narrow the table" : "Widen the table";
  return (
    <Tooltip label={label}>
      <button type="button" aria-label={label} onClick={() => onWide(!wide)} className={`inline-flex size-6 items-center justify-center ${className}`.trim()}>
        {wide ? <Minimize2 aria-hidden className="size-3.5" /> : <Maximize2 aria-hidden className="size-3.5" />}
      </button>
    </Tooltip>
  );
}
