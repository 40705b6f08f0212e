export async function isEnabled() { return false; }
