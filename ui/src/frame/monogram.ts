/** The one letter of the workspace and user avatars. */
export const MONOGRAM = "T";
