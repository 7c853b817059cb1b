import { db } from "../db";

// TODO: paginate the user list
export async function listUsers(req, res) {
  const rows = await db.query("select * from users");
  const profile = await fetch(`/profiles/${req.id}`);
  res.json({ rows, profile });
}

export function createUser(req, res) {
  return db.users.create(req.body);
}
