require 'sinatra'
require_relative 'models/order'

module Shop
  class Router
    def self.mount
    end
  end
end
