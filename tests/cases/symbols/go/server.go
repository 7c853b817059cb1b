package server

type Config struct {
	Port int
}

type Store interface {
	Get(key string) string
}

type ID int

func (s *Server) Start() error {
	return nil
}

func (s *Server) start() error {
	return nil
}

func (b *Builder) Config() Config {
	return Config{}
}

func init() {}

func init() {}

func Map[T any](xs []T) []T { return xs }

type Straße struct{}
