// The status bar's clock, built from the date's own local fields: a 24-hour
// locale format is not safe here, since some engines write the first hour
// after midnight as "24".

const twoDigits = (value: number) => String(value).padStart(2, "0");

export function clockText(date: Date): string {
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}
