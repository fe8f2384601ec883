// The warning over every view while the store holds project rows the engine
// could not read: which ones, and why. They are left in the store as they
// are (a newer Torvane, or a repaired file, may read them again); the other
// projects are listed as usual.
import { TriangleAlert } from "lucide-react";
import type { UnreadableProject } from "../records";

export interface UnreadableProjectsProps {
  unreadable: readonly UnreadableProject[];
}

export function UnreadableProjects({ unreadable }: UnreadableProjectsProps) {
  if (unreadable.length === 0) return null;
  const count = unreadable.length;
  return (
    <section className="store-warning" aria-labelledby="store-warning-title">
      <TriangleAlert size={16} aria-hidden="true" />
      <div>
        <h2 id="store-warning-title">
          {count === 1 ? "1 stored project could not be read" : `${count} stored projects could not be read`}
        </h2>
        <p>
          {count === 1 ? "It is" : "They are"} kept in the store as {count === 1 ? "it is" : "they are"} and not
          shown; every other project is.
        </p>
        <ul>
          {unreadable.map((row, index) => (
            <li key={`${index}:${row.id}`}>
              <code>
                <bdi>{row.id === "" ? "(no id)" : row.id}</bdi>
              </code>
              : <bdi>{row.reason}</bdi>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
