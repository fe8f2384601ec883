// The output drawer, drawn again at every tick of the page clock: its time
// text reads the current time when drawn, so it is kept following the
// clock here while the rest of the page is not drawn at the tick.
import { useClockValue } from "../page/page_clock";
import { OutputDrawer, type OutputDrawerProps } from "../drawer/OutputDrawer";

export function TickingDrawer(props: OutputDrawerProps) {
  useClockValue((now) => now);
  return <OutputDrawer {...props} />;
}
