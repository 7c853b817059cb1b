import { z } from "zod";

export const userSchema = z.object({
  id: z.string(),
  name: z.string(),
});

export interface User {
  id: string;
  name: string;
}

type Id = string;

export async function GET(req: Request) {
  const users = await listUsers();
  return Response.json(users);
}

export const POST = async (req: Request) => {
  return new Response(null, { status: 201 });
};

export function useUsers() {
  return [];
}

function listUsers(): Promise<User[]> {
  return Promise.resolve([]);
}

export class UserStore {
  private users: User[] = [];
  add(user: User) {
    this.users.push(user);
  }
}

export const formatName = (u: User) => {
  return u.name.trim();
};

export function Card(props: { user: User }) {
  return null;
}
