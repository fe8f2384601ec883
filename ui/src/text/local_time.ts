// Times in the local date-and-time formats of toLocaleString and
// toLocaleTimeString, with formats made once: those calls build a new format
// each time, a quarter of a millisecond, and the drawer formats the times of
// up to 50 output events at every push, the history a time per row.
const DATE_TIME = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});
const TIME = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric" });

export function localDateTime(at: number): string {
  return DATE_TIME.format(at);
}

export function localTime(at: number): string {
  return TIME.format(at);
}
